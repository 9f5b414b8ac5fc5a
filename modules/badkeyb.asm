; Test module: KAVOMIDI that points INT 18h (the keyboard BIOS) at FFFF:FFFF when it starts.
%macro MISBEHAVE 0
        cmp al, 0x01
        jne %%go
        push ax
        push dx
        push ds
        mov ax, 0xFFFF
        mov ds, ax
        mov dx, ax
        mov ax, 0x2518          ; set vector 18h to DS:DX
        int 0x21
        pop ds
        pop dx
        pop ax
%%go:
%endmacro
%include "kavomidi.asm"
