; A loop that never idles and never makes progress: X counts up without a
; write, so no state repeats and only the step cap ends a run.
.include "runtime_common.inc"

main:
  rep #$30
  ldx #$0000
@loop:
  inx
  bra @loop

nmi_handler:
irq_handler:
  rti
