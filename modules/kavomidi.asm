; KAVOMIDI: the driver module for the resident sound driver, which plays MIDI files and tracker
; modules with one back end each. A version-2 module, small by design:
; its image holds the data the host reads (extensions, id, texts, channel labels) and its code
; forwards every call to the driver's interrupt, which does the work natively.
;
; Driver interface: INT D8h, AH = 40h (module service), AL = the host's function code,
; CH = the host's argument (its AH), ES:BX = the shared record, DX and DS as the host set them;
; on start also SI = this module's segment, which the driver keeps. The driver's vector target starts with a two-byte jump over
; the signature "KAVOMIDI".

        bits 16
        org 0

DRIVER_VECTOR   equ 0xD8
MODULE_SERVICE  equ 0x40

; Offsets in the record the host shares with its module.
SH_IMAGE_SIZE       equ 0x09
SH_EXT_LIST         equ 0x0B
SH_EXTRA_LABELS     equ 0x0D
SH_HOME_TEXT        equ 0x0F
SH_SCREEN_TEXT1     equ 0x11
SH_SCREEN_TEXT2     equ 0x13
SH_MODULE_ID        equ 0x15
SH_CHANNEL_LABELS   equ 0x17
SH_INFO_TEXT        equ 0x19

        db "KAVO", "2", 0

; The entry (file offset 6). Probe (0) and start (1) do work here; every other function,
; including the per-frame and per-tick calls at interrupt time, goes straight to the driver.
entry:
%ifmacro MISBEHAVE
        MISBEHAVE               ; the fault of a test variant that includes this file
%endif
        cmp al, 0x01
        jbe special
forward:
        mov ch, ah
        mov ah, MODULE_SERVICE
        int DRIVER_VECTOR
        retf

special:
        jb probe
        ; Start: the offsets of this image's data, then the driver fills in the rest.
        mov word [es:bx + SH_IMAGE_SIZE], image_end - 4
        mov word [es:bx + SH_EXT_LIST], extensions
        mov word [es:bx + SH_EXTRA_LABELS], extra_labels
        mov word [es:bx + SH_HOME_TEXT], home_text
        mov word [es:bx + SH_SCREEN_TEXT1], screen_text1
        mov word [es:bx + SH_SCREEN_TEXT2], screen_text2
        mov word [es:bx + SH_MODULE_ID], module_id
        mov word [es:bx + SH_CHANNEL_LABELS], channel_labels
        mov word [es:bx + SH_INFO_TEXT], info_text
        mov si, cs
        jmp forward

; Probe: AX = 0 when the driver's signature stands at its vector's target + 2, else 1. The
; interrupt is not issued before that: without the driver it would lead nowhere.
probe:
        push ds
        push es
        push di
        push cx
        xor ax, ax
        mov ds, ax
        lds si, [DRIVER_VECTOR * 4]
        add si, 2
        push cs
        pop es
        mov di, signature
        mov cx, 8
        cld
        repe cmpsb
        mov ax, 1
        jne .done
        xor ax, ax
.done:
        pop cx
        pop di
        pop es
        pop ds
        retf

signature:      db "KAVOMIDI"
module_id:      db "KAVOMIDI"
; MIDI files, the tracker module formats the driver's tracker back end reads, the register logs,
; the AdLib formats AdPlug reads, then the console music files.
extensions:     db "MIDRMIKAR"
                db "MODS3MXM IT MPTMTM669STMULTMEDOKTFARPTMAMFDBMMDLPSMDSMUMX"
                db "VGMVGZS98"
                db "HSCSNGIMFWLFADLA2MAMDBAMCMFD00DFMHSPKSMMADMUSIMSMDISCILAAMKJCFFDTMMTK"
                db "RADRACRAWSATSA2XADBMFLDSM  ROLXSMDROMSCRIXJBMGOTSOPHSQSQXSDBAGDHA2"
                db "NSFSPCGBSHESKSSAY SAP"
%ifdef KAVO_STANDIN_FAMILY
                db "KNT"
%endif
                db 0
extra_labels:   db "SF2", 0
screen_text1:   db "GENERAL MIDI  16CH", 0
screen_text2:   db "KAVOMIDI DRIVER", 0
; Rewritten by the driver on HOME/CLR; 23 characters and the NUL.
home_text:      db "HOME:NOTE VIEW         ", 0
; "KAVOMIDI 1.10  常駐サウンドドライバー（INT D8h）用モジュール" CR
; "Standard MIDI File と MOD S3M XM IT などのトラッカーモジュールを演奏します。"
info_text:
        db "KAVOMIDI 1.10  ", 0x8F, 0xED, 0x92, 0x93, 0x83, "T", 0x83, "E", 0x83, 0x93, 0x83, "h", 0x83, "h", 0x83, 0x89, 0x83, "C", 0x83, "o", 0x81, "[", 0x81, "iINT D8h", 0x81, "j", 0x97, "p", 0x83, 0x82, 0x83, "W", 0x83, 0x85, 0x81, "[", 0x83, 0x8B, 0x0D
        db "Standard MIDI File ", 0x82, 0xC6, " MOD S3M XM IT ", 0x82, 0xC8, 0x82, 0xC7, 0x82, 0xCC, 0x83, "g", 0x83, 0x89, 0x83, "b", 0x83, "J", 0x81, "[", 0x83, 0x82, 0x83, "W", 0x83, 0x85, 0x81, "[", 0x83, 0x8B, 0x82, 0xF0, 0x89, 0x89, 0x91, "t", 0x82, 0xB5, 0x82, 0xDC, 0x82, 0xB7, 0x81, "B", 0

; Channel labels 01 to 64: 16 x 14 pixels, two bytes a row, left byte first; three blank rows,
; the two digits (7 rows), four blank rows. A left digit is its right glyph one pixel over.
%define DIGIT0 0x38, 0x44, 0x4C, 0x54, 0x64, 0x44, 0x38
%define DIGIT1 0x10, 0x30, 0x10, 0x10, 0x10, 0x10, 0x38
%define DIGIT2 0x38, 0x44, 0x04, 0x08, 0x10, 0x20, 0x7C
%define DIGIT3 0x7C, 0x08, 0x10, 0x08, 0x04, 0x44, 0x38
%define DIGIT4 0x08, 0x18, 0x28, 0x48, 0x7C, 0x08, 0x08
%define DIGIT5 0x7C, 0x40, 0x78, 0x04, 0x04, 0x44, 0x38
%define DIGIT6 0x18, 0x20, 0x40, 0x78, 0x44, 0x44, 0x38
%define DIGIT7 0x7C, 0x04, 0x08, 0x10, 0x20, 0x20, 0x20
%define DIGIT8 0x38, 0x44, 0x44, 0x38, 0x44, 0x44, 0x38
%define DIGIT9 0x38, 0x44, 0x44, 0x3C, 0x04, 0x08, 0x30

%macro label_rows 7-14
        db %1 >> 1, %8, %2 >> 1, %9, %3 >> 1, %10, %4 >> 1, %11, %5 >> 1, %12, %6 >> 1, %13, %7 >> 1, %14
%endmacro

channel_labels:
%assign n 1
%rep 64
%assign tens n / 10
%assign ones n % 10
        times 6 db 0
        label_rows DIGIT%[tens], DIGIT%[ones]
        times 8 db 0
%assign n n + 1
%endrep

image_end:
