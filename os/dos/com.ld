/* GIFLS.COM: one 64 KiB segment that begins with the program segment prefix.
   The image starts at 100h: the start first, then code, constants and data; the
   zero-initialised data and the stack follow, cleared and set by the start, not
   stored in the file. */
ENTRY(_start)

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.text.start))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .init_array : {
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
    }
    .data : { *(.data .data.*) }
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        __bss_end = .;
    }
    . = ALIGN(16);
    __stack_bottom = .;
    . += 0x2000;
    __stack_top = .;
    ASSERT(__stack_top <= 0xFFF0, "GIFLS.COM does not fit its segment")
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gcc_except_table*) }
}
