; TEMPLATE: a small driver module that uses every part of the module contract, with a trivial
; built-in "driver" of its own: it plays a four-track pattern by itself, counted by the 120 Hz
; tick. Start a new module from this file; docs/modules.md walks through it.
;
; Its songs are text files with the extension KVP: the first line is the title. The module
; opens them through DOS, as a module serving a real resident driver would hand them on.
;
;   nasm -f bin -o TEMPLATE.KMD template.asm
;   kavo --check-module TEMPLATE.KMD --driver none --song SONG.KVP

        bits 16
        org 0                           ; file offset N is offset N in the module's segment

; ModuleShared, the record the host passes in ES:BX on every entry (byte offsets).
SH_FLAGS            equ 0x00
SH_TITLE_TAB        equ 0x01
SH_METER_COUNT      equ 0x02
SH_TRACK_COUNT      equ 0x03
SH_LINE_COUNT       equ 0x04
SH_WORK_SIZE1       equ 0x05
SH_IMAGE_SIZE       equ 0x09
SH_EXT_LIST         equ 0x0B
SH_EXTRA_LABELS     equ 0x0D
SH_HOME_TEXT        equ 0x0F
SH_SCREEN_TEXT1     equ 0x11
SH_SCREEN_TEXT2     equ 0x13
SH_MODULE_ID        equ 0x15
SH_CHANNEL_LABELS   equ 0x17
SH_INFO_TEXT        equ 0x19
SH_INFO_MODE        equ 0x1D
SH_PLAYING_NAME     equ 0x1E        ; far pointer
SH_WORK1            equ 0x22        ; far pointer, set by the host
SH_DISPLAY_PROGRAM  equ 0x2A        ; far pointer to the host's 128-byte display program
SH_METER_DATA       equ 0x2E        ; far pointer to the host's meter records
SH_NOTE_LIST_A      equ 0x32        ; far pointer to the host's 16-byte note list A
SH_NOTE_LIST_B      equ 0x36        ; far pointer to note list B
SH_CONFIG_COUNT     equ 0x41

; moduleFlags: titles, live play data, configuration items, a HOME/CLR function.
FLAGS       equ 0x01 | 0x02 | 0x08 | 0x10
TRACKS      equ 4
STEPS       equ 16
NO_NOTE     equ 0xFF
TICKS_BPM   equ 1800                ; 120 ticks a second x 60 / 4 steps a beat

        db "KAVO", "2", 0           ; magic and version; byte 5 is not examined

; The entry (file offset 6): AL = function, AH = argument, ES:BX = ModuleShared. The host keeps
; its own registers, so a function may change any of them, but it must return with RETF on the
; stack it was given, interrupts as they were and the direction flag clear.
entry:  cld
        cmp al, 0x05                    ; 05h and 06h: DS:DX is a file entry. Kept for them
        je .entry                       ; alone: ModFrame and ModTick may arrive at any moment
        cmp al, 0x06                    ; and must not overwrite it
        jne .own
.entry: mov [cs:entry_ptr], dx
        mov [cs:entry_ptr + 2], ds
.own:   push cs
        pop ds                          ; DS = this module from here on
        cmp al, 0x0F
        jbe .index
        sub al, 0x80 - 0x10             ; 80h-84h follow 00h-0Fh in the table
        cmp al, 0x14
        ja nothing
.index: push ax
        xor ah, ah
        mov si, ax
        shl si, 1
        pop ax
        jmp [functions + si]

functions:
        dw probe, start, nothing, info_line, nothing, title, load, restart
        dw stop, pause, faster, channel, config_item, change_item, set_option, switch_mode
        dw track_display, frame, track_notes, tempo_loop, tick

nothing:
        xor ax, ax
        retf

; 00h: AX = 0 when the driver is resident. This one is built in.
probe:  xor ax, ax
        retf

; 0Eh, before 01h (version-2 modules): AH = option letter - 'A', DX = its number. /T sets the
; tempo.
set_option:
        cmp ah, 'T' - 'A'
        jne nothing
        mov ax, dx
        call set_tempo
        retf

; 01h: fill in the module's fields of ModuleShared.
start:  mov byte [es:bx + SH_FLAGS], FLAGS
        mov byte [es:bx + SH_TITLE_TAB], 8
        mov byte [es:bx + SH_METER_COUNT], TRACKS
        mov byte [es:bx + SH_TRACK_COUNT], TRACKS
        mov byte [es:bx + SH_LINE_COUNT], TRACKS
        mov word [es:bx + SH_WORK_SIZE1], 0     ; the host's minimum, 1024, is enough
        mov word [es:bx + SH_IMAGE_SIZE], image_end - 4
        mov word [es:bx + SH_EXT_LIST], extensions
        mov word [es:bx + SH_EXTRA_LABELS], no_text
        mov word [es:bx + SH_HOME_TEXT], home_text
        mov word [es:bx + SH_SCREEN_TEXT1], screen_text1
        mov word [es:bx + SH_SCREEN_TEXT2], screen_text2
        mov word [es:bx + SH_MODULE_ID], module_id
        mov word [es:bx + SH_CHANNEL_LABELS], channel_labels
        mov word [es:bx + SH_INFO_TEXT], info_text
        mov byte [es:bx + SH_INFO_MODE], 1      ; paged, labelled information lines
        mov word [es:bx + SH_PLAYING_NAME], playing_name
        mov [es:bx + SH_PLAYING_NAME + 2], cs
        mov byte [es:bx + SH_CONFIG_COUNT], 2
        retf

; 05h: the title of the file entry (its name first) into buffer 1.
title:  call read_title
        les di, [es:bx + SH_WORK1]
        mov si, title_text
        jnc .copy
        mov si, no_text
.copy:  call copy_text
        retf

; 06h: load and play the file entry. AX = 0 playing; else DS:DX = a message for the user.
load:   call read_title
        jnc .found
        mov dx, not_found
        mov ax, 1
        retf
.found: lds si, [entry_ptr]             ; the entry's name is the playing name
        push cs
        pop es
        mov di, playing_name
        mov cx, 12
.name:  lodsb
        stosb
        test al, al
        loopnz .name
        mov byte [es:di], 0
        push cs
        pop ds
        mov byte [loaded], 1
        call restart_play
        xor ax, ax
        retf

; 07h: play from the start (the host restarts its clock).
restart:
        call restart_play
        retf

; 08h-0Ah: the F7, F8, F9 functions: stop, pause, faster.
stop:   mov byte [playing], 0
        retf
pause:  xor byte [paused], 1
        retf
faster: mov al, [tempo]
        xor ah, ah
        add ax, 20
        cmp ax, 240
        jbe .set
        mov ax, 60
.set:   call set_tempo
        retf

; 0Bh: DL = channel, DH = 0 on, 1 off, 2 toggle.
channel:
        cmp dl, TRACKS
        jae .done
        mov cl, dl
        mov al, 1
        shl al, cl
        cmp dh, 1
        je .off
        jb .on
        xor [muted], al
        jmp .done
.off:   or [muted], al
        jmp .done
.on:    not al
        and [muted], al
.done:  retf

; 0Ch: AH = item; its text line into buffer 1.
config_item:
        les di, [es:bx + SH_WORK1]
        test ah, ah
        jnz .view
        mov si, tempo_item
        call copy_text
        dec di
        mov al, [tempo]
        call put_number
        mov si, bpm_text
        call copy_text
        retf
.view:  mov si, view_item
        call copy_text
        dec di
        mov si, notes_word
        cmp byte [view], 0
        je .word
        mov si, numbers_word
.word:  call copy_text
        retf

; 0Dh: AH = item, DX = 0 set (RETURN), 1 next, 2 previous.
change_item:
        test ah, ah
        jnz .view
        mov al, [tempo]
        xor ah, ah
        add ax, 10
        cmp dx, 1
        je .tempo
        sub ax, 20
        cmp dx, 2
        je .tempo
        mov ax, 120
.tempo: call set_tempo
        retf
.view:  call toggle_view
        retf

; 0Fh: HOME/CLR: the other view of the status lines, and its text at homeKeyTextOffset.
switch_mode:
        call toggle_view
        retf

; 80h: AH = track; its status line as a display program.
track_display:
        mov al, ah
        xor ah, ah
        mov si, ax                      ; SI = track
        les di, [es:bx + SH_DISPLAY_PROGRAM]
        mov byte [es:di], 0x21          ; unsigned decimal, 1 column: the track number
        inc ax
        mov [es:di + 1], ax
        add di, 3
        cmp byte [view], 0
        jne .numbers
        mov byte [es:di], 0x80          ; a note name and octave
        mov al, [current + si]
        mov [es:di + 1], al
        mov byte [es:di + 2], 0x22      ; the level, 2 columns
        mov al, [level + si]
        xor ah, ah
        mov [es:di + 3], ax
        add di, 5
        mov byte [es:di], 0x63          ; 3 bytes of text: ON or OFF
        mov cx, si
        mov ch, 1
        shl ch, cl                      ; this track's bit of muted
        mov ax, "ON"
        mov dl, " "
        test [muted], ch
        jz .state
        mov ax, "OF"
        mov dl, "F"
.state: mov [es:di + 1], ax
        mov [es:di + 3], dl
        add di, 4
        jmp .end
.numbers:
        mov byte [es:di], 0x42          ; "@" and the step, 2 digits zero-padded
        mov al, [step]
        xor ah, ah
        mov [es:di + 1], ax
        mov byte [es:di + 3], 0xA2      ; the note byte in hexadecimal
        mov al, [current + si]
        mov [es:di + 4], ax
        add di, 6
.end:   mov byte [es:di], 0x81          ; blanks to 49 columns erase a longer line
        mov word [es:di + 1], 0xFEFE    ; the end mark
        retf

; 82h: AH = track; note list A the sounding note, list B the next note of the pattern.
track_notes:
        mov al, ah
        xor ah, ah
        mov si, ax
        push es
        les di, [es:bx + SH_NOTE_LIST_A]
        mov al, NO_NOTE
        cmp byte [level + si], 0
        je .a
        mov al, [current + si]
.a:     mov ah, NO_NOTE
        mov [es:di], ax
        pop es
        les di, [es:bx + SH_NOTE_LIST_B]
        call next_note
        mov ah, NO_NOTE
        mov [es:di], ax
        retf

; 83h: AH = tempo, AL = loop count.
tempo_loop:
        mov ah, [tempo]
        mov al, [loops]
        retf

; 81h, once a frame from the vertical-sync interrupt, also inside any other call: the levels
; fall and the meter records follow them. Kept short: interrupt-time entries must be cheap.
frame:  les di, [es:bx + SH_METER_DATA]
        xor si, si
.track: mov al, [level + si]
        test al, al
        jz .fallen
        dec byte [level + si]
.fallen:
        test al, al                     ; bar: raised to the level, the host lets it fall
        jz .bar
        mov ah, [es:di]
        cmp ah, 0xFF                    ; no bar
        je .raise
        cmp al, ah
        jbe .bar
.raise: mov [es:di], al
.bar:   mov [es:di + 1], al             ; level: the marker
        mov byte [es:di + 2], 5         ; knob glyph 5: straight up
        cmp al, 8
        jb .knob
        mov byte [es:di + 2], 0x85      ; highlighted while loud
.knob:  add di, 3
        inc si
        cmp si, TRACKS
        jb .track
        retf

; 84h, 120 times a second from the play clock, also inside any other call: the pattern moves
; on. AX non-zero counts the tick as play time.
tick:   xor ax, ax
        cmp byte [playing], 0
        je .done
        cmp byte [paused], 0
        jne .done
        mov al, [tempo]
        add [tick_sum], ax
        cmp word [tick_sum], TICKS_BPM
        jb .count
        sub word [tick_sum], TICKS_BPM
        call play_step
.count: mov ax, 1
.done:  retf

; --- The built-in driver -------------------------------------------------------------------

; The next step of every track: its note sounds at full level unless the track is muted.
play_step:
        xor si, si
        mov bl, [step]
        xor bh, bh
.track: mov al, [pattern + bx]
        cmp al, NO_NOTE
        je .next
        mov cx, si
        mov ah, 1
        shl ah, cl
        test [muted], ah
        jnz .next
        mov [current + si], al
        mov byte [level + si], 15
.next:  add bx, STEPS
        inc si
        cmp si, TRACKS
        jb .track
        inc byte [step]
        cmp byte [step], STEPS
        jb .done
        mov byte [step], 0
        inc byte [loops]
.done:  ret

; AL = the next note of track SI in the pattern.
next_note:
        mov al, [step]
        xor ah, ah
        push si
        mov cl, 4
        shl si, cl                      ; track x 16 steps
        add si, ax
        mov al, [pattern + si]
        pop si
        ret

restart_play:
        xor ax, ax
        mov [step], al
        mov [loops], al
        mov [paused], al
        mov [tick_sum], ax
        mov al, [loaded]
        mov [playing], al
        ret

; AX = tempo, kept within 60-240 BPM.
set_tempo:
        cmp ax, 60
        jge .low
        mov ax, 60
.low:   cmp ax, 240
        jle .high
        mov ax, 240
.high:  mov [tempo], al
        ret

toggle_view:
        xor byte [view], 1
        mov si, home_notes
        cmp byte [view], 0
        je .text
        mov si, home_numbers
.text:  push es
        push cs
        pop es
        mov di, home_text
        call copy_text
        pop es
        ret

; Reads the first line of the entry's file into title_text. Carry set when it cannot be opened.
read_title:
        push bx
        push es
        push ds
        mov ax, 0x3D00                  ; DOS: open for reading
        lds dx, [cs:entry_ptr]
        int 0x21
        pop ds
        jc .out
        mov bx, ax
        mov ah, 0x3F                    ; read
        mov cx, TITLE_MAX
        mov dx, title_text
        int 0x21
        jnc .read
        xor ax, ax
.read:  mov si, ax
        mov byte [title_text + si], 0
        mov ah, 0x3E                    ; close
        int 0x21
        push cs
        pop es
        mov di, title_text              ; the title ends at the line's end
        mov cx, si
        jcxz .ok
.scan:  mov al, [di]
        cmp al, 13
        je .cut
        cmp al, 10
        je .cut
        inc di
        loop .scan
        jmp .ok
.cut:   mov byte [di], 0
.ok:    clc
.out:   pop es
        pop bx
        ret

; Copies the NUL-terminated text at DS:SI to ES:DI, NUL included; DI ends past the NUL.
copy_text:
        lodsb
        stosb
        test al, al
        jnz copy_text
        ret

; AL as three decimal digits at ES:DI, and a NUL.
put_number:
        xor ah, ah
        mov cl, 100
        div cl
        add al, "0"
        stosb
        mov al, ah
        xor ah, ah
        mov cl, 10
        div cl
        add ax, "00"
        stosw
        xor al, al
        stosb
        dec di
        ret

; --- Data: everything the host reads lies inside imageSize -----------------------------------

extensions:     db "KVP", 0                     ; 3-character extensions, one after the other
no_text:        db 0                            ; no extra files
screen_text1:   db "TEMPLATE MODULE", 0         ; two texts of the main screen, 24 columns
screen_text2:   db "BUILT-IN PATTERN", 0
module_id:      db "TEMPLATE"                   ; 8 bytes: the title cache is TEMPLATE.DIR
not_found:      db "The file cannot be opened.", 0
tempo_item:     db "Tempo      : ", 0
bpm_text:       db " BPM", 0
view_item:      db "Status view: ", 0
notes_word:     db "notes", 0
numbers_word:   db "numbers", 0
home_notes:     db "HOME:NUMBER VIEW", 0
home_numbers:   db "HOME:NOTE VIEW  ", 0
; The HOME/CLR text, shown on the main screen; rewritten in place by the switch.
home_text:      db "HOME:NUMBER VIEW", 0
; The module information (f10): Shift-JIS, CR starts the second line.
info_text:      db "TEMPLATE 1.00  A KAVO module with a built-in four-track pattern", 13
                db "Songs: text files *.KVP whose first line is the title", 0

; Information lines 0-255: 01h, the label's length, the label, the text. Lines past the last
; are empty.
info_line:
        les di, [es:bx + SH_WORK1]
        cmp ah, 2
        ja .empty
        mov al, ah
        xor ah, ah
        mov si, ax
        shl si, 1
        mov si, [info_lines + si]
        call copy_text
        cmp si, info_title_end          ; the title line ends with the title
        jne .done
        dec di
        mov si, title_text
        cmp byte [loaded], 0
        jne .title
        mov si, nothing_loaded
.title: call copy_text
.done:  retf
.empty: mov byte [es:di], 0
        retf

info_lines:     dw info_title, info_module, info_keys
info_title:     db 1, 6, "TITLE ", 0
info_title_end:
info_module:    db 1, 6, "MODULE", "KAVO module template, four tracks of sixteen steps", 0
info_keys:      db 1, 6, "KEYS  ", "f7 stop  f8 pause  f9 faster  HOME/CLR view", 0
nothing_loaded: db "(nothing loaded)", 0

; The pattern: 4 tracks x 16 steps, octave x 16 + pitch class (C = 0), FFh a rest.
pattern:
        db 0x30, 0xFF, 0x34, 0xFF, 0x37, 0xFF, 0x34, 0xFF, 0x35, 0xFF, 0x39, 0xFF, 0x37, 0xFF, 0x32, 0xFF
        db 0x40, 0xFF, 0xFF, 0xFF, 0x44, 0xFF, 0xFF, 0xFF, 0x45, 0xFF, 0xFF, 0xFF, 0x43, 0xFF, 0xFF, 0xFF
        db 0x20, 0xFF, 0x20, 0xFF, 0x25, 0xFF, 0x25, 0xFF, 0x27, 0xFF, 0x27, 0xFF, 0x22, 0xFF, 0x23, 0xFF
        db 0x50, 0x54, 0x57, 0x54, 0x50, 0x54, 0x57, 0x54, 0x51, 0x55, 0x59, 0x55, 0x4B, 0x52, 0x57, 0x52

; Channel labels 1 to 4: 16 x 14 pixels each, two bytes a row, left byte first.
channel_labels:
        db 0, 0, 0, 0, 0, 0, 0x00, 0x10, 0x00, 0x30, 0x00, 0x10, 0x00, 0x10, 0x00, 0x10, 0x00, 0x10, 0x00, 0x38, 0, 0, 0, 0, 0, 0, 0, 0
        db 0, 0, 0, 0, 0, 0, 0x00, 0x38, 0x00, 0x44, 0x00, 0x04, 0x00, 0x08, 0x00, 0x10, 0x00, 0x20, 0x00, 0x7C, 0, 0, 0, 0, 0, 0, 0, 0
        db 0, 0, 0, 0, 0, 0, 0x00, 0x7C, 0x00, 0x08, 0x00, 0x10, 0x00, 0x08, 0x00, 0x04, 0x00, 0x44, 0x00, 0x38, 0, 0, 0, 0, 0, 0, 0, 0
        db 0, 0, 0, 0, 0, 0, 0x00, 0x08, 0x00, 0x18, 0x00, 0x28, 0x00, 0x48, 0x00, 0x7C, 0x00, 0x08, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 0

; The state of the built-in driver.
tempo:          db 120
loaded:         db 0
playing:        db 0
paused:         db 0
muted:          db 0                            ; bit n: track n is off
view:           db 0                            ; 0 notes, 1 numbers
step:           db 0
loops:          db 0
tick_sum:       dw 0
current:        times TRACKS db NO_NOTE         ; the note each track sounds
level:          times TRACKS db 0               ; its level, 0-15
entry_ptr:      dd 0
playing_name:   times 81 db 0                   ; the name of the file playing, at most 80
TITLE_MAX       equ 63
title_text:     times TITLE_MAX + 1 db 0

image_end:                                      ; imageSize = image_end - 4 keeps all of it
