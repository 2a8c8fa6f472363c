// Symbol versions: conversion of the version records and the reader of the
// version-definition and version-need sections.
#ifndef OBX_ELF_VERSIONS_H
#define OBX_ELF_VERSIONS_H

#include "elf-obx.h"

namespace obxlib {

void _obx_elf_swap_verdef_in(obx *abx, const Elf_External_Verdef *src, Elf_Internal_Verdef *dst);
void _obx_elf_swap_verdef_out(obx *abx, const Elf_Internal_Verdef *src, Elf_External_Verdef *dst);
void _obx_elf_swap_verdaux_in(obx *abx, const Elf_External_Verdaux *src, Elf_Internal_Verdaux *dst);
void _obx_elf_swap_verdaux_out(obx *abx, const Elf_Internal_Verdaux *src, Elf_External_Verdaux *dst);
void _obx_elf_swap_verneed_in(obx *abx, const Elf_External_Verneed *src, Elf_Internal_Verneed *dst);
void _obx_elf_swap_verneed_out(obx *abx, const Elf_Internal_Verneed *src, Elf_External_Verneed *dst);
void _obx_elf_swap_vernaux_in(obx *abx, const Elf_External_Vernaux *src, Elf_Internal_Vernaux *dst);
void _obx_elf_swap_vernaux_out(obx *abx, const Elf_Internal_Vernaux *src, Elf_External_Vernaux *dst);
void _obx_elf_swap_versym_in(obx *abx, const Elf_External_Versym *src, Elf_Internal_Versym *dst);
void _obx_elf_swap_versym_out(obx *abx, const Elf_Internal_Versym *src, Elf_External_Versym *dst);

// Reads the needs into verref and the definitions into verdef; with
// default_imported_symver also a definition named after the object's
// shared-library name, one index above all others.
obx_boolean _obx_elf_slurp_version_tables(obx *abx, obx_boolean default_imported_symver);

// The name a shared library goes by in a DT_NEEDED entry, and its setter.
const char *obx_elf_get_dt_soname(obx *abx);
void obx_elf_set_dt_needed_name(obx *abx, const char *name);

}  // namespace obxlib

#endif
