; Test module: KAVOMIDI whose ModStart (01h) never returns.
%macro MISBEHAVE 0
        cmp al, 0x01
        je $
%endmacro
%include "kavomidi.asm"
