/* Linked into the stub after the default script. The stub neither throws nor
   unwinds, and its own entry point registers no unwind tables, so the tables
   that the runtime library pieces bring are left out. */
SECTIONS { /DISCARD/ : { *(.eh_frame) } } INSERT AFTER .text;
