// A generic link table with two input descriptors and callbacks that record
// every call as a line of text, for the link tests.
#ifndef TESTS_OBX_LINK_FIXTURE_H
#define TESTS_OBX_LINK_FIXTURE_H

#include <gtest/gtest.h>

#include "genlink.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace linktest {

using namespace obxlib;

// Global because the callbacks are plain functions with no access to the fixture. Being inline, it
// is one object even if several test sources include this header.
inline std::vector<std::string> calls;
// The callback that answers false, by its first word, or empty.
inline std::string refusing;

// A null descriptor or section is written as "-", so callbacks may pass null without breaking the
// line.
inline std::string name_of(const obx *abx) { return abx == nullptr ? "-" : abx->filename; }
inline std::string name_of(const asection *s) { return s == nullptr ? "-" : s->name; }

// Narrows the value to unsigned before printing. With 32 bits the longest text is "0xffffffff",
// ten characters and the closing zero, which fits the buffer.
inline std::string hex(obx_vma v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(v));
  return text;
}

inline const char *type_name(obx_link_hash_type t) {
  // Indexed by the enumerator's value, so the names must stay in the order of obx_link_hash_type,
  // and a new type needs its name at the same position.
  static constexpr const char *names[] = {"new",    "undefined", "undefweak", "defined",
                                          "defweak", "common",    "indirect",  "warning"};
  return names[t];
}

// The line is stored before the answer is chosen, so a refused call is recorded too. With refusing
// set to "mdef", lines that start with mdef answer false and the rest answer true; an empty string
// refuses nothing.
inline obx_boolean record(const std::string &line) {
  calls.push_back(line);
  return refusing.empty() || line.compare(0, refusing.size(), refusing) != 0;
}

inline obx_boolean on_add_archive_element(obx_link_info *, obx *member, const char *name) {
  return record("member " + name_of(member) + " " + name);
}
// A clash over f could read "mdef f a:.text:0x10 b:.data:0x4", with the osec side before the nsec
// side.
inline obx_boolean on_multiple_definition(obx_link_info *, const char *name, obx *outbx, asection *osec, obx_vma oval,
                                          obx *nbx, asection *nsec, obx_vma nval) {
  return record("mdef " + std::string(name) + " " + name_of(outbx) + ":" + name_of(osec) + ":" + hex(oval) + " " +
                name_of(nbx) + ":" + name_of(nsec) + ":" + hex(nval));
}
// Shows types and sizes where mdef shows sections and values, as in "mcom c a:common:0x4
// b:common:0x8".
inline obx_boolean on_multiple_common(obx_link_info *, const char *name, obx *outbx, obx_link_hash_type otype,
                                      obx_vma osize, obx *nbx, obx_link_hash_type ntype, obx_vma nsize) {
  return record("mcom " + std::string(name) + " " + name_of(outbx) + ":" + type_name(otype) + ":" + hex(osize) + " " +
                name_of(nbx) + ":" + type_name(ntype) + ":" + hex(nsize));
}
// The relocation code is written as its number, so expected lines depend on the enumeration's
// values.
inline obx_boolean on_add_to_set(obx_link_info *, obx_link_hash_entry *h, obx_reloc_code_real_type code, obx *abx,
                                 asection *sec, obx_vma value) {
  return record("set " + std::string(h->root.string) + " " + std::to_string(code) + " " + name_of(abx) + ":" +
                name_of(sec) + ":" + hex(value));
}
// One callback writes two different first words, which lets refusing reject constructors and
// destructors separately.
inline obx_boolean on_constructor(obx_link_info *, obx_boolean ctor, const char *name, obx *abx, asection *sec,
                                  obx_vma value) {
  return record(std::string(ctor ? "ctor " : "dtor ") + name + " " + name_of(abx) + ":" + name_of(sec) + ":" +
                hex(value));
}
inline obx_boolean on_warning(obx_link_info *, const char *text, const char *name, obx *abx, asection *sec,
                              obx_vma address) {
  return record("warn " + std::string(text) + " " + name + " " + name_of(abx) + ":" + name_of(sec) + ":" +
                hex(address));
}
inline obx_boolean on_notice(obx_link_info *, const char *name, obx *abx, asection *sec, obx_vma value) {
  return record("notice " + std::string(name) + " " + name_of(abx) + ":" + name_of(sec) + ":" + hex(value));
}

// Callbacks not set here stay null, so a test must not lead the library into one of them.
inline constexpr obx_link_callbacks recording_callbacks = [] {
  obx_link_callbacks c{};
  c.add_archive_element = on_add_archive_element;
  c.multiple_definition = on_multiple_definition;
  c.multiple_common = on_multiple_common;
  c.add_to_set = on_add_to_set;
  c.constructor = on_constructor;
  c.warning = on_warning;
  c.notice = on_notice;
  return c;
}();

// Gives each test a fresh hash table, two descriptors with one section each, and empty records.
// Tests add symbols through add, then look at the entries, the undefined list and the recorded
// calls.
class LinkTable : public testing::Test {
protected:
  void SetUp() override {
    // Both records are globals that outlive a test, so leftovers from the previous one must go
    // before anything is added.
    calls.clear();
    refusing.clear();
    a = input("a");
    b = input("b");
    a_text = obx_make_section(a, ".text");
    b_data = obx_make_section(b, ".data");
    ASSERT_NE(a_text, nullptr);
    ASSERT_NE(b_data, nullptr);
    // Has to come before hash and callbacks are filled in, since it would wipe them; info has no
    // initializer of its own.
    std::memset(&info, 0, sizeof info);
    info.hash = _obx_generic_link_hash_table_create(a);
    ASSERT_NE(info.hash, nullptr);
    info.callbacks = &recording_callbacks;
  }
  void TearDown() override {
    // The table was created with descriptor a, so it is released while a still exists.
    _obx_generic_link_hash_table_free(info.hash);
    _obx_delete_obx(a);
    _obx_delete_obx(b);
  }

  static obx *input(const char *name) {
    obx *abx = _obx_new_obx();
    abx->filename = name;
    abx->xvec = &srec_vec;
    return abx;
  }

  // Adds one symbol; answers what the call answered.
  bool add(obx *abx, const char *name, flagword flags, asection *section, obx_vma value,
           const char *string = nullptr, obx_boolean collect = FALSE, obx_link_hash_entry **hashp = nullptr) {
    return _obx_generic_link_add_one_symbol(&info, abx, name, flags, section, value, string, FALSE, collect,
                                            hashp) != FALSE;
  }

  obx_link_hash_entry *entry(const char *name, bool follow = false) {
    // The lookup is told not to create anything, so asking for an unknown name leaves the table as
    // it was. Unless follow is set, the test gets the entry stored under the name itself.
    return obx_link_hash_lookup(info.hash, name, FALSE, FALSE, follow);
  }

  // The undefined list's names in order, the tail last.
  std::vector<std::string> undefs() {
    std::vector<std::string> names;
    // An empty list gives an empty vector. The tail is added before the loop stops there.
    for (obx_link_hash_entry *h = info.hash->undefs; h != nullptr; h = h->u.undef.next) {
      names.push_back(h->root.string);
      // The size limit ends the walk after 101 names, so a list that loops back on itself fails a
      // comparison instead of hanging the test.
      if (h == info.hash->undefs_tail || names.size() > 100)
        break;
    }
    return names;
  }

  obx *a = nullptr;
  obx *b = nullptr;
  asection *a_text = nullptr;
  asection *b_data = nullptr;
  obx_link_info info;
};

}  // namespace linktest

#endif
