; A small well-formed module with no driver of its own work, and one fault switched on by a
; define (nasm -DBAD_OFFSET ...): the modules of the checker's table of faults.
        bits 16
        org 0

%ifdef LINE_COUNT_0
LINES   equ 0
%else
LINES   equ 4
%endif
%ifdef METERS_65
METERS  equ 65
%else
METERS  equ 4
%endif
TRACKS  equ 4

        db "KAVO", "2", 0

entry:
%ifdef SHARES_ITS_ENTRY
        mov [cs:entry_ax], ax                   ; every entry, interrupt-time ones included
%endif
        cmp al, 0x01
        je start
        cmp al, 0x06
        je load
        cmp al, 0x08
        je key_f7
        cmp al, 0x09
        je key_f8
        cmp al, 0x0A
        je key_f9
        cmp al, 0x80
        je display
        cmp al, 0x81
        je frame
        cmp al, 0x82
        je notes
        cmp al, 0x83
        je tempo
        cmp al, 0x84
        je tick
        xor ax, ax
        retf

start:  mov byte [es:bx + 0x00], 0x02           ; live play data
        mov byte [es:bx + 0x02], METERS
        mov byte [es:bx + 0x03], TRACKS
        mov byte [es:bx + 0x04], LINES
%ifdef GIVES_CODE_AWAY
        mov word [es:bx + 0x09], given_away - 4
%else
        mov word [es:bx + 0x09], image_end - 4
%endif
        mov word [es:bx + 0x0B], extensions
        mov word [es:bx + 0x0D], no_text
        mov word [es:bx + 0x0F], home_text
%ifdef BAD_OFFSET
        mov word [es:bx + 0x11], 0x7000
%else
        mov word [es:bx + 0x11], screen_text
%endif
        mov word [es:bx + 0x13], screen_text
        mov word [es:bx + 0x15], module_id
        mov word [es:bx + 0x17], labels
        mov word [es:bx + 0x19], info_text
        mov byte [es:bx + 0x1D], 2              ; no information lines
        mov word [es:bx + 0x1E], no_text
        mov word [es:bx + 0x20], cs
        retf

load:   mov ax, cs
        mov ds, ax
        mov dx, message
        mov ax, 1
%ifdef SHARES_ITS_ENTRY
        mov ax, [entry_ax]                      ; AX of the entry: 0006h, unless one came since
%endif
        retf

key_f7:
%ifdef WAITS_FOR_KEY
        mov ah, 0x00                            ; the keyboard BIOS: wait for a key
        int 0x18
%endif
        retf

key_f8:
%ifdef WRITES_OUTSIDE
        push ds
        xor ax, ax
        mov ds, ax
        mov byte [0x0100], 0x55                 ; into the interrupt vector table
        pop ds
%endif
        retf

key_f9:
%ifdef GIVES_CODE_AWAY
        jmp given_away
%else
        retf
%endif

display:
        les di, [es:bx + 0x2A]
%ifdef BAD_ELEMENT
        mov byte [es:di], 0x27                  ; a decimal seven digits wide
%else
        mov byte [es:di], 0x23
%endif
        mov word [es:di + 1], 123
        mov word [es:di + 3], 0xFEFE
        retf

notes:  push es
        les di, [es:bx + 0x32]
        mov byte [es:di], 0xFF
        pop es
        les di, [es:bx + 0x36]
        mov byte [es:di], 0xFF
        retf

frame:  les di, [es:bx + 0x2E]
        mov cx, TRACKS * 3
        mov al, 0
        cld
        rep stosb
        retf

tempo:  mov ax, 0x7800
%ifdef KEEPS_NO_DIRECTION
        std                                     ; the host needs it clear
%endif
        retf

tick:
%ifdef RUNAWAY
        jmp tick
%endif
        mov ax, 1
        retf

extensions:     db "BRK", 0
no_text:        db 0
home_text:      db "HOME:NOTHING", 0
screen_text:    db "BROKEN TEST", 0
module_id:      db "BROKEN  "
message:        db "NO SUCH FILE", 0
labels:         times 28 * TRACKS db 0
%ifdef SHARES_ITS_ENTRY
entry_ax:       dw 0
%endif
%ifndef NO_NUL
info_text:      db "INFO", 0
%endif
given_away:     retf                            ; past imageSize with GIVES_CODE_AWAY
%ifdef NO_NUL
info_text:      db "INFO"                       ; the image ends before its NUL
%endif
image_end:
