; Test module for interrupts in the middle of a call:
;   AL = 06h  a long computation (about 1,050,000 instructions) that uses every register and the
;             stack, returning its results in AX, BX, CX, DX, SI, DI, BP
;   AL = 81h  counts the frame at offset 80h, records AL at 82h and ES:BX at 84h, and returns
;             with the general registers changed (the host saves them around the entry)
;   AL = 84h  AX = 1
;   otherwise AX = 0
        bits 16
        org 0
        db "KAVO", "2", 0
entry:  cmp al, 0x06
        je long_call
        cmp al, 0x81
        je frame
        cmp al, 0x84
        je tick
        xor ax, ax
        retf

tick:   mov ax, 1
        retf

frame:  inc word [cs:frames]
        mov [cs:seen_al], al
        mov [cs:seen_bx], bx
        mov [cs:seen_es], es
        mov ax, 0xBAD0
        mov bx, ax
        mov cx, ax
        mov dx, ax
        mov si, ax
        mov di, ax
        mov bp, ax
        retf

long_call:
        mov bp, 0x3131
        mov si, 0x5151
        mov di, 0x7171
        push bp
        push si
        xor ax, ax
        xor bx, bx
        mov dx, 4
.outer: xor cx, cx
.inner: add bx, cx
        xor ax, bx
        rol ax, 1
        loop .inner
        push ax
        add si, ax
        pop ax
        dec dx
        jnz .outer
        pop cx
        pop dx
        retf

        times 0x80 - ($ - $$) db 0
frames:  dw 0
seen_al: db 0, 0
seen_bx: dw 0
seen_es: dw 0
