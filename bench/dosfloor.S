# The floor of GIFLS.COM under DOS: a bare .COM program that does for each file
# what any DOS lister of GIF headers must, and nothing more. It searches *.GIF
# with INT 21h functions 4Eh and 4Fh, and opens (3Dh), reads the first 16 bytes
# of (3Fh) and closes (3Eh) every file found; it prints nothing.
    .code16
    .text
    .globl _start
_start:
    movw $0x1A00, %ax           # the transfer area of the search
    movw $dta, %dx
    int $0x21
    movw $0x4E00, %ax           # the first file
    xorw %cx, %cx
    movw $pattern, %dx
    int $0x21
    jc .Ldone
.Lfile:
    movw $0x3D40, %ax           # open for reading, denying others nothing
    movw $dta + 30, %dx
    int $0x21
    jc .Lnext
    movw %ax, %bx
    movw $0x3F00, %ax           # read the first 16 bytes
    movw $16, %cx
    movw $header, %dx
    int $0x21
    movw $0x3E00, %ax           # close
    int $0x21
.Lnext:
    movw $0x4F00, %ax           # the next file
    int $0x21
    jnc .Lfile
.Ldone:
    movw $0x4C00, %ax
    int $0x21

pattern:
    .asciz "*.GIF"
dta:
    .space 43
header:
    .space 16
