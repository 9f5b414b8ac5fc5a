// The program's DOS calls (INT 21h), with paths and buffers in machine memory as DOS takes them.
#pragma once

#include "machine/memory.h"

#include <cstdint>
#include <string_view>

namespace kavo {

// Open modes.
constexpr uint8_t kDosRead = 0x00;
constexpr uint8_t kDosWrite = 0x01;
constexpr uint8_t kDosReadWrite = 0x02;

// A handle (0 and up), or −1 with the DOS error code in DosLastError().
int DosOpen(FarPtr path, uint8_t mode);
int DosCreate(FarPtr path, uint16_t attributes);
int DosClose(int handle);
// Bytes transferred, or −1.
int32_t DosRead(int handle, FarPtr buffer, uint16_t count);
int32_t DosWrite(int handle, FarPtr buffer, uint16_t count);
// New position, or −1. origin: 0 start, 1 current, 2 end.
int64_t DosSeek(int handle, int32_t offset, uint8_t origin);
// 0, or -1.
int DosDelete(FarPtr path);
// Replaces an existing file of the new name.
int DosRename(FarPtr from, FarPtr to);
uint16_t DosLastError();

// Console output of a Shift-JIS text through function 09h (the '$' is added here).
void DosPrint(std::string_view sjis);

uint8_t DosGetDrive();  // 0 = A:
void DosSelectDrive(uint8_t drive);
int DosChangeDirectory(FarPtr path);
// Current directory of drive (0 = default, 1 = A:) into buffer (64 bytes), without drive letter.
int DosGetCurrentDirectory(uint8_t drive, FarPtr buffer);
// The path with the host's long names (INT 21h 7160h, CL 02h) into 261 bytes at buffer; 0 or -1.
int DosGetLongPathName(FarPtr path, FarPtr buffer);
void DosSetTransferArea(FarPtr area);
int DosFindFirst(FarPtr pattern, uint16_t attributes);
int DosFindNext();

}  // namespace kavo
