label_0:
	ld
	addr r5, R2
	PRF R9, R9  // prf
	orr R13, R5
	xnori R3, r15, 0xfffff
	SSR r4, R6
	xnoriu R13, r13
	ST r5, 0  // st
	wprf
	xnori r0, r13
label_1:
	orr r9, R10
	ssl r15, R8
	andr r4, r3
	xnorr R14, r1  // xnorr
	brnz R15, label_6
	wtrig R11, R2
	irpt
	xnoriu R2, R1  // xnoriu
	wvf R0, r4
	wprf
label_2:
	ST R1, 0  // st
	ssl R6, r13, 1
	andi R11, r9, 0xd1c3b
	addi r1, r12, 1
	addiu r13, R1, 137745
	brgz r13, label_3  // brgz
	brz r9, -1
	ori r0, r5, -125271
	oriu R14, r12, 0
	cwvf 0x41
label_3:
	ssr R14, r2  // ssr
	brz R9, 0
	xnoriu r6, r9, 1048575
	addr r9, R0
	subr R4, R4
	brgz R8, 0  // brgz
