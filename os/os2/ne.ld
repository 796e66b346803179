/* GIFLS.EXE for OS/2 1.x, as lld links it into an ELF file that tools/newexe.cc
   makes into an NE executable of two segments. Segment 1, the code, is .text at
   offset 0. Segment 2, the automatic data segment, is .data, also at offset 0:
   16 zero bytes, so that no object's address is the null pointer, then the
   import slots, the constants, the static constructors and the data; the
   zero-initialised data and the stack follow it, filled with zeros by OS/2's
   loader, not stored in the file. The stack and the data share that segment, so
   SS and DS are the same selector and a pointer to either is the same offset.
   Both sections start at 0, which needs lld's --no-check-sections. */
ENTRY(_start)

PHDRS
{
    code PT_LOAD;
    data PT_LOAD;
}

SECTIONS
{
    .text 0 : AT(0) {
        KEEP(*(.text.start))
        *(.text .text.*)
    } :code
    ASSERT(SIZEOF(.text) < 0x10000, "GIFLS.EXE's code does not fit its segment")

    /* Each import slot, 4 bytes, holds the ordinal in its low word and the
       module's number, 1 for DOSCALLS, in its high word; newexe makes each a far
       pointer that the loader sets. */
    .data 0 : AT(0x10000) {
        LONG(0) LONG(0) LONG(0) LONG(0)
        . = ALIGN(4);
        __imports_start = .;
        KEEP(*(.imports))
        __imports_end = .;
        *(.rodata .rodata.*)
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
        *(.data .data.*)
    } :data
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        __bss_end = .;
    } :data
    . = ALIGN(16);
    __stack_bottom = .;
    . += 0x2000;
    __stack_top = .;
    ASSERT(__stack_top <= 0xFFF0, "GIFLS.EXE's data and stack do not fit their segment")
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gcc_except_table*) }
}
