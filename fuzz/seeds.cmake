# Copies the crafted fixtures (FROM/*.elf) into the seed corpus TO.
file(GLOB crafted ${FROM}/*.elf)
file(COPY ${crafted} DESTINATION ${TO})
