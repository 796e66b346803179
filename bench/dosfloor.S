# The floor of GIFLS.COM under DOS: a bare .COM program that makes the DOS calls
# GIFLS.COM makes for each file and prints the same line, at the least cost a
# 386 allows. It searches *.GIF with INT 21h functions 4Eh and 4Fh; for every
# file found it opens it (3Dh), asks whether it is a device (IOCTL 4400h), reads
# its first 16 bytes (3Fh) and closes it (3Eh). It formats the line straight
# into a 1 KiB output buffer, CR LF included, and writes the buffer (40h) each
# time it fills and once at the end. Names are taken as DOS gives them: 8.3,
# no control characters to show.
    .code16
    .text
    .globl _start
_start:
    cld
    movw $0x1A00, %ax           # the transfer area of the search
    movw $dta, %dx
    int $0x21
    movw $buffer, %di           # DI: where the next byte of output goes
    movw $0x4E00, %ax           # the first file
    xorw %cx, %cx
    movw $pattern, %dx
    int $0x21
    jc .Lnone
.Lfile:
    movw $0x3D40, %ax           # open for reading, denying others nothing
    movw $dta + 30, %dx
    int $0x21
    jc .Lnext
    movw %ax, %bx
    movw $0x4400, %ax           # a device is no file: nothing is read from it
    int $0x21
    jc .Lclose
    testb $0x80, %dl
    jnz .Lclose
    movw $0x3F00, %ax           # the first 16 bytes
    movw $16, %cx
    movw $header, %dx
    int $0x21
    jc .Lclose
    movw %ax, got
    movw $0x3E00, %ax
    int $0x21
    call line
    cmpw $buffer + 1024, %di
    jb .Lnext
    call flush
    jmp .Lnext
.Lclose:
    movw $0x3E00, %ax
    int $0x21
.Lnext:
    movw $0x4F00, %ax           # the next file
    int $0x21
    jnc .Lfile
    movw %di, %cx               # what is left in the buffer
    subw $buffer, %cx
    call write
    movw $0x4C00, %ax
    int $0x21
.Lnone:
    movw $none, %si
    movw $none_end - none, %cx
    rep movsb
    movw $none_end - none, %cx
    call write
    movw $0x4C10, %ax
    int $0x21

# Writes the buffer's first 1024 bytes and moves what lies past them to its start.
flush:
    movw $1024, %cx
    call write
    movw $buffer + 1024, %si
    movw %di, %cx
    subw %si, %cx
    movw $buffer, %di
    rep movsb
    ret

# Writes CX bytes of the buffer to standard output.
write:
    movw $0x4000, %ax
    movw $1, %bx
    movw $buffer, %dx
    int $0x21
    ret

# Puts the line of the file in the transfer area and header at DI.
line:
    movw $0x2020, %ax           # three blanks, then the name's base, padded to 8
    stosw
    stosb
    leaw 8(%di), %bx
    movw $dta + 30, %si
1:  lodsb
    cmpb $'.', %al
    je 2f
    testb %al, %al
    je 2f
    stosb
    jmp 1b
2:  movw %bx, %cx               # the base padded to 8, then two blanks
    subw %di, %cx
    addw $2, %cx
    movb $' ', %bl
    xchgb %al, %bl
    rep stosb
    xorw %cx, %cx               # the extension's length, 0 without a dot
    testb %bl, %bl
    je 3f
    movw %si, %dx
4:  lodsb
    testb %al, %al
    jne 4b
    movw %si, %cx
    subw %dx, %cx
    decw %cx
    movw %dx, %si
3:  movw %cx, %dx               # the extension right-aligned in 3, two blanks
    negw %cx
    addw $3, %cx
    movb $' ', %al
    rep stosb
    movw %dx, %cx
    rep movsb
    movw $0x2020, %ax
    stosw
    movl dta + 26, %eax         # the size in 8
    movw $8, %cx
    call decimal
    movw $0x2020, %ax
    stosw
    movw dta + 24, %dx          # the date: month in 2, blank-filled, day, year
    movw %dx, %ax
    shrw $5, %ax
    andb $15, %al
    aam
    addw $0x3030, %ax
    xchgb %al, %ah
    cmpb $'0', %al
    jne 5f
    movb $' ', %al
5:  stosw
    movb $'-', %al
    stosb
    movb %dl, %al
    andb $31, %al
    call two
    movb $'-', %al
    stosb
    movb %dh, %al
    shrb $1, %al
    addb $80, %al
    cmpb $100, %al
    jb 6f
    subb $100, %al
    cmpb $100, %al
    jb 6f
    subb $100, %al
6:  call two
    movw $0x2020, %ax
    stosw
    movw dta + 22, %dx          # the time: hour of 12, minute, a or p
    movb %dh, %al
    shrb $3, %al
    movb $'a', %bl
    cmpb $12, %al
    jb 7f
    movb $'p', %bl
    je 7f
    subb $12, %al
7:  call two
    movb $':', %al
    stosb
    movw %dx, %ax
    shrw $5, %ax
    andb $63, %al
    call two
    movb %bl, %al
    stosb
    cmpw $12, got               # the tail: the screen's size and colours
    jb .Lnot_gif
    cmpl $0x38464947, header    # "GIF8"
    jne .Lnot_gif
    movw header + 4, %ax
    cmpw $0x6137, %ax           # "7a"
    je 8f
    cmpw $0x6139, %ax           # "9a"
    jne .Lnot_gif
8:  movl $0x5B202D20, %eax      # " - ["
    stosl
    movzwl header + 6, %eax
    movw $3, %cx
    call decimal
    movb $'x', %al
    stosb
    movzwl header + 8, %eax
    movw $3, %cx
    call decimal
    movb $'x', %al
    stosb
    movb header + 10, %cl
    andb $7, %cl
    incb %cl
    movl $1, %eax
    shll %cl, %eax
    movw $3, %cx
    call decimal
    movl $0x0A0D5D, %eax        # "]" CR LF
    stosl
    decw %di
    ret
.Lnot_gif:
    movw $not_gif, %si
    movw $not_gif_end - not_gif, %cx
    rep movsb
    ret

# Puts AL, below 100, as two digits at DI.
two:
    aam
    addw $0x3030, %ax
    xchgb %al, %ah
    stosw
    ret

# Puts EAX in decimal at DI, right-aligned in CX characters with blanks before it.
decimal:
    movw $digits_end, %si
    pushw %bx
    movl $10, %ebx
1:  xorl %edx, %edx
    divl %ebx
    addb $'0', %dl
    decw %si
    movb %dl, (%si)
    testl %eax, %eax
    jnz 1b
    popw %bx
    movw $digits_end, %dx
    subw %si, %dx
    subw %dx, %cx
    jle 2f
    movb $' ', %al
    rep stosb
2:  movw %dx, %cx
    rep movsb
    ret

pattern:
    .asciz "*.GIF"
none:
    .ascii "No GIFs here...\r\n"
none_end:
not_gif:
    .ascii " - NOT A GIF FILE\r\n"
not_gif_end:
got:
    .word 0
dta:
    .space 43
header:
    .space 16
digits:
    .space 10
digits_end:
buffer:
    .space 1024 + 128
