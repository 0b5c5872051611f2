loop: addi R1, R1, -1
brnz R1, loop
st R1, 511
