; Test module: KAVOMIDI that overwrites the interrupt vector table with zeros when it starts
; (the vectors then point at 0000:0000, the table itself), all but its driver's vector D8h.
%macro MISBEHAVE 0
        cmp al, 0x01
        jne %%go
        push es
        push di
        push cx
        push ax
        push bx
        push dx
        xor ax, ax
        mov es, ax
        mov bx, [es:0xD8 * 4]
        mov dx, [es:0xD8 * 4 + 2]
        xor di, di
        mov cx, 0x200
        cld
        rep stosw
        mov [es:0xD8 * 4], bx
        mov [es:0xD8 * 4 + 2], dx
        pop dx
        pop bx
        pop ax
        pop cx
        pop di
        pop es
%%go:
%endmacro
%include "kavomidi.asm"
