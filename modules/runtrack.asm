; Test module: KAVOMIDI whose ModGetTrackDisplay (80h) never returns.
%macro MISBEHAVE 0
        cmp al, 0x80
        je $
%endmacro
%include "kavomidi.asm"
