# Copies the symbol tests' files (FROM: objects, executables, shared
# libraries and crafted files, without their listings) into the seed corpus TO.
file(GLOB seeds ${FROM}/*.o ${FROM}/*.elf ${FROM}/*.so)
file(COPY ${seeds} DESTINATION ${TO})
