# JOINERR.COM, for the DOS tests: runs the program its command tail names, with
# the rest of the tail as that program's, its standard error joined to the
# standard output that JOINERR.COM was given, and ends with the program's
# errorlevel (255 when it would not start). DOSBox's shell redirects standard
# output alone; so a test sees the messages among the lines, in their order.
#   JOINERR D:\GIFLS.COM /S > D:\OUT.TXT
    .code16
    .text
    .globl _start
_start:
    movw $stack_top, %sp
    movw $0x4A00, %ax           # give back all memory but this program's: EXEC
    movw $(image_end - _start + 0x100 + 15) / 16, %bx   # needs it for the child
    int $0x21
    movw $0x4600, %ax           # handle 2 made a copy of handle 1
    movw $1, %bx
    movw $2, %cx
    int $0x21
    movw $0x81, %si             # the tail: blanks, the program's path, its tail
    cld
.Lblank:
    lodsb
    cmpb $' ', %al
    je .Lblank
    cmpb $'\t', %al
    je .Lblank
    movw $program, %di
.Lname:
    cmpb $'\r', %al
    je .Lnamed
    cmpb $' ', %al
    je .Lnamed
    cmpb $'\t', %al
    je .Lnamed
    stosb
    lodsb
    jmp .Lname
.Lnamed:
    movb $0, (%di)
    decw %si                    # the child's tail: the rest, CR included
    movw $tail + 1, %di
.Ltail:
    lodsb
    stosb
    cmpb $'\r', %al
    jne .Ltail
    movw %di, %ax
    subw $tail + 2, %ax
    movb %al, tail
    movw %cs, %ax               # the parameter block's segments
    movw %ax, params + 4
    movw %ax, params + 8
    movw %ax, params + 12
    movw $0x4B00, %ax           # EXEC: load and run
    movw $program, %dx
    movw $params, %bx
    int $0x21
    jc .Lfailed
    movw %cs, %ax               # DOS 2 keeps no register but CS and IP
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movw $stack_top, %sp
    movw $0x4D00, %ax           # the child's errorlevel, in AL
    int $0x21
    movb $0x4C, %ah
    int $0x21
.Lfailed:
    movw $0x4CFF, %ax
    int $0x21

params:
    .word 0                     # the environment: a copy of this one's
    .word tail, 0               # the command tail
    .word 0x5C, 0               # the two file control blocks, as this one's
    .word 0x6C, 0
program:
    .space 128
tail:
    .space 130
    .balign 2
    .space 256
stack_top:
image_end:
