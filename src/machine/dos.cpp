// INT 21h: the function dispatch, console output, drives and directories, vectors, the
// program segment prefix and exit.
#include "machine/dos.h"

#include "machine/machine.h"
#include "machine/sjis.h"

#include <cstdio>
#include <unistd.h>

namespace kavo {
namespace {

constexpr size_t kMaxPath = 128;
constexpr uint32_t kMaxConsoleString = 0x10000;

// Program segment prefix fields.
constexpr uint16_t kPspMemoryTop = 0x02;
constexpr uint16_t kPspHandleTable = 0x18;  // 20 bytes
constexpr uint16_t kPspEnvironment = 0x2C;
constexpr uint16_t kPspHandleCount = 0x32;
constexpr uint16_t kPspHandlePointer = 0x34;
constexpr uint16_t kPspCommandTail = 0x80;

void Fail(Regs& regs, uint16_t error) {
  regs.ax = error;
  regs.set_carry(true);
}

}  // namespace

Dos::Dos(Machine& machine) : machine_(machine) {
  dta_ = MakeFar(memory_map::kPspSeg, kPspCommandTail);
  // The device header that the critical-error interrupt receives in BP:SI: a block device
  // of one unit, last in the chain.
  device_header_ = MakeFar(memory_map::kDosDataSeg, 0x0000);
  Memory& memory = machine_.memory();
  memory.Fill(device_header_, 18, 0);
  memory.WriteFar(device_header_, MakeFar(0xFFFF, 0xFFFF));
  memory.Write8(device_header_ + 10, 1);
  console_hook_ = [](std::string_view utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
  };
}

Dos::~Dos() {
  for (auto& file : handles_) {
    if (file) ::close(file->fd);
  }
}

std::string Dos::ReadPath(FarPtr at) const { return machine_.memory().ReadString(at, kMaxPath); }

void Dos::Service(Regs& regs) {
  switch (regs.ah()) {
    case 0x09:
      ConsoleOutput(regs);
      break;
    case 0x0E:  // select disk: DL = drive; AL = number of drive letters
      SetDefaultDrive(regs.dl());
      regs.set_al(kDriveCount);
      break;
    case 0x19:  // current disk
      regs.set_al(static_cast<uint8_t>(default_drive_));
      break;
    case 0x1A:  // set transfer area
      dta_ = MakeFar(regs.ds, regs.dx);
      break;
    case 0x25:  // set vector AL to DS:DX
      machine_.SetVector(regs.al(), MakeFar(regs.ds, regs.dx));
      break;
    case 0x2F: {  // get transfer area
      regs.es = dta_.seg;
      regs.bx = dta_.off;
      break;
    }
    case 0x30:  // version 3.30
      regs.ax = 0x1E03;
      regs.bx = regs.cx = 0;
      break;
    case 0x35: {  // get vector AL into ES:BX
      const FarPtr vector = machine_.GetVector(regs.al());
      regs.es = vector.seg;
      regs.bx = vector.off;
      break;
    }
    case 0x3B:
      ChangeDirectory(regs);
      break;
    case 0x3C:
      Create(regs);
      break;
    case 0x3D:
      Open(regs);
      break;
    case 0x3E:
      Close(regs);
      break;
    case 0x3F:
      Read(regs);
      break;
    case 0x41:
      Delete(regs);
      break;
    case 0x40:
      Write(regs);
      break;
    case 0x42:
      Seek(regs);
      break;
    case 0x47:
      GetCurrentDirectory(regs);
      break;
    case 0x4C:
      Exit(regs);
      break;
    case 0x4E:
      FindFirst(regs);
      break;
    case 0x4F:
      FindNext(regs);
      break;
    case 0x51:
    case 0x62:  // the program segment prefix
      regs.bx = memory_map::kPspSeg;
      break;
    case 0x56:
      Rename(regs);
      break;
    case 0x71:
      if (regs.al() == 0x60 && regs.cl() == 0x02) {
        GetLongPathName(regs);
      } else {
        Fail(regs, dos_error::kInvalidFunction);
      }
      break;
    default:
      Fail(regs, dos_error::kInvalidFunction);
      break;
  }
}

// Console.

void Dos::ConsoleOutput(Regs& regs) {
  const Memory& memory = machine_.memory();
  const uint32_t at = MakeFar(regs.ds, regs.dx).Linear();
  std::vector<uint8_t> bytes;
  for (uint32_t i = 0; i < kMaxConsoleString; ++i) {
    const uint8_t b = memory.Read8(at + i);
    if (b == '$') break;
    bytes.push_back(b);
  }
  WriteConsole(bytes);
  regs.set_al('$');
}

void Dos::WriteConsole(std::span<const uint8_t> bytes) {
  machine_.display().ConsoleWrite(bytes);
  // A two-byte character split between two writes is converted when its second byte comes.
  std::string text = console_pending_;
  text.append(bytes.begin(), bytes.end());
  console_pending_.clear();
  size_t complete = 0;
  while (complete < text.size()) {
    const bool lead = IsSjisLead(static_cast<uint8_t>(text[complete]));
    if (lead && complete + 1 == text.size()) break;
    complete += lead ? 2 : 1;
  }
  console_pending_ = text.substr(complete);
  text.resize(complete);
  if (!text.empty() && console_hook_) console_hook_(codepage_.ToUtf8Lossy(text));
}

// Directories.

void Dos::ChangeDirectory(Regs& regs) {
  Resolved resolved;
  if (const uint16_t error =
          Resolve(ReadPath(MakeFar(regs.ds, regs.dx)), Want::kDirectory, resolved)) {
    return Fail(regs, error);
  }
  size_t length = 0;
  for (const std::string& name : resolved.components) length += name.size() + 1;
  if (length >= kMaxDirectoryPath) return Fail(regs, dos_error::kPathNotFound);
  drives_[resolved.drive].cwd = resolved.components;
  regs.set_carry(false);
}

void Dos::GetCurrentDirectory(Regs& regs) {
  const int drive = regs.dl() == 0 ? default_drive_ : regs.dl() - 1;
  if (!IsDriveMapped(drive)) return Fail(regs, dos_error::kInvalidDrive);
  if (const uint16_t error = CheckDrive(drive, false)) return Fail(regs, error);
  machine_.memory().WriteString(MakeFar(regs.ds, regs.si), *CurrentDirectory(drive));
  regs.ax = 0x0100;
  regs.set_carry(false);
}

// Program.

void Dos::Exit(Regs& regs) {
  // DOS closes the files a program leaves open when it ends.
  for (uint16_t handle = kFirstUserHandle; handle < kHandleCount; ++handle) {
    if (handles_[handle]) ::close(handles_[handle]->fd);
    handles_[handle].reset();
  }
  exit_status_ = regs.al();
  if (exit_hook_) exit_hook_(regs.al());
}

bool Dos::SetupProgram(std::string_view dos_program_path, std::span<const std::string> env) {
  const uint32_t capacity = uint32_t{memory_map::kEnvParagraphs} * 16;
  std::string block;
  for (const std::string& entry : env) {
    if (entry.empty() || entry.find('\0') != std::string::npos) continue;
    block += entry;
    block += '\0';
  }
  // The strings end with an empty one (two NULs when there are none), then the count 1 and
  // the program's path.
  if (block.empty()) block += '\0';
  block += '\0';
  block += std::string("\x01\x00", 2);
  block += dos_program_path;
  block += '\0';
  if (block.size() > capacity || dos_program_path.find('\0') != std::string_view::npos) {
    return false;
  }
  Memory& memory = machine_.memory();
  const FarPtr environment = MakeFar(memory_map::kEnvSeg, 0);
  memory.Fill(environment, capacity, 0);
  memory.CopyIn(environment, block);

  const FarPtr psp = MakeFar(memory_map::kPspSeg, 0);
  memory.Fill(psp, 0x100, 0);
  memory.Write8(psp, 0xCD);  // INT 20h
  memory.Write8(psp + 1, 0x20);
  memory.Write16(psp + kPspMemoryTop, memory_map::kHeapEndSeg);
  const uint8_t handles[] = {1, 1, 1, 0, 2};  // CON, CON, CON, AUX, PRN
  memory.Fill(psp + kPspHandleTable, kHandleCount, 0xFF);
  memory.CopyIn(psp + kPspHandleTable, handles);
  memory.Write16(psp + kPspEnvironment, memory_map::kEnvSeg);
  memory.Write16(psp + kPspHandleCount, kHandleCount);
  memory.WriteFar(psp + kPspHandlePointer, psp + kPspHandleTable);
  memory.Write8(psp + kPspCommandTail + 1, 0x0D);  // empty command tail
  dta_ = psp + kPspCommandTail;
  return true;
}

}  // namespace kavo
