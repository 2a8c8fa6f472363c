// Build attributes: the per-descriptor store (tags 0-31 in an array, other
// tags in sorted lists), the reader of an attributes section, its size and
// writer, and the merge of the compatibility entries.
#include "elf-attrs.h"

#include "elf-sections.h"

#include <cstdlib>
#include <cstring>

namespace obxlib {

namespace {

// Names the second attribute store: a subsection with this name is read into OBJ_ATTR_ZYX and
// written back under it. The merge also accepts a compatibility flag of 1 only when the entry
// carries this name.
constexpr const char toolchain_vendor[] = "zyx";

obj_attribute *known_attributes(obx *abx, int vendor) { return elf_tdata(abx)->known_obj_attributes[vendor]; }

// Gives the address of the head pointer, so that insertion loops can treat the front of the list
// like any other position.
obj_attribute_list **other_attributes(obx *abx, int vendor) { return &elf_tdata(abx)->other_obj_attributes[vendor]; }

// strcmp that takes a missing string as empty.
int compare_strings(const char *a, const char *b) { return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : ""); }

// List tags are unsigned; the record keeps their bits in an int.
unsigned int tag_of(const obj_attribute_list *entry) { return static_cast<unsigned int>(entry->tag); }

// Allocates a record that is not yet in any list; the caller fills it in and links it. Returns
// null when memory runs out.
obj_attribute_list *new_list_entry(obx *abx, unsigned int tag) {
  auto *entry = static_cast<obj_attribute_list *>(obx_zalloc(abx, sizeof(obj_attribute_list)));
  if (entry != nullptr)
    entry->tag = static_cast<int>(tag);
  return entry;
}

// Writes one vendor subsection. The size must come from vendor_obj_attr_size for the same vendor
// and be non-zero, which also guarantees that the vendor has a name.
void vendor_set_obj_attr_contents(obx *abx, obx_byte *contents, obx_size_type size, int vendor) {
  const char *vendor_name = vendor_obj_attr_name(abx, vendor);
  std::size_t name_length = std::strlen(vendor_name) + 1;
  obx_byte *p = contents;
  // The outer length counts its own four bytes.
  obx_put_32(abx, size, p);
  p += 4;
  std::memcpy(p, vendor_name, name_length);
  p += name_length;
  *p++ = Tag_File;
  // The inner length runs from the File tag byte to the end. With "zyx" and 6 bytes of attributes,
  // size is 19 and name_length 4, so 11 is stored: tag 1, length 4, attributes 6.
  obx_put_32(abx, static_cast<obx_vma>(size - name_length - 4), p);
  p += 4;
  const obj_attribute *attr = known_attributes(abx, vendor);
  // Tags below LEAST_KNOWN_OBJ_ATTRIBUTE are left out here and in vendor_obj_attr_size; the two
  // loops must cover the same range.
  for (unsigned int tag = LEAST_KNOWN_OBJ_ATTRIBUTE; tag < NUM_KNOWN_OBJ_ATTRIBUTES; ++tag)
    p = write_obj_attribute(p, tag, &attr[tag]);
  for (const obj_attribute_list *list = *other_attributes(abx, vendor); list != nullptr; list = list->next)
    p = write_obj_attribute(p, tag_of(list), &list->attr);
}

// ---------------------------------------------------------------- reading

// A bounded view of the section being read.
struct cursor {
  const obx_byte *p;
  // One past the last readable byte; p never moves beyond it.
  const obx_byte *end;

  std::size_t remaining() const { return static_cast<std::size_t>(end - p); }

  // An unsigned LEB128 number of at most 32 bits that ends before end.
  bool uleb(unsigned int *value) {
    // 64 bits wide, so that the fifth byte, shifted by 28, can spill over bit 31 and be noticed by
    // the range test below.
    std::uint64_t result = 0;
    unsigned int shift = 0;
    bool wide = false;
    while (p < end) {
      obx_byte byte = *p++;
      std::uint64_t bits = byte & 0x7f;
      // Bytes from the sixth on have a shift of 35 or more and may only hold zero bits, which
      // makes padded encodings acceptable.
      if (shift < 32)
        result |= bits << shift;
      else if (bits != 0)
        wide = true;
      // Shift stops growing at 70, so a long run of padding bytes cannot overflow it.
      if (shift < 64)
        shift += 7;
      if ((byte & 0x80) == 0) {
        // The bytes ff ff ff ff 0f give 0xffffffff and pass; with 10 as the last byte the result
        // is 0x10fffffff and is refused.
        if (wide || result > 0xffffffffu)
          return false;
        *value = static_cast<unsigned int>(result);
        return true;
      }
    }
    // The input ended while the continuation bit was still set; value is left untouched.
    return false;
  }

  // A NUL-terminated string that ends before end.
  bool string(const char **value) {
    // The search stops at end, so an unterminated string fails and p stays put. On success value
    // points into the section buffer and lasts only as long as that buffer.
    const void *nul = std::memchr(p, 0, remaining());
    if (nul == nullptr)
      return false;
    *value = reinterpret_cast<const char *>(p);
    p = static_cast<const obx_byte *>(nul) + 1;
    return true;
  }

  bool word(const obx *abx, obx_vma *value) {
    if (remaining() < 4)
      return false;
    *value = obx_get_32(abx, p);
    p += 4;
    return true;
  }
};

// What one step of the reader asks for: go on, end the vendor subsection
// (malformed input), or end the whole parse (memory ran out).
enum class parse_result { more, end_vendor, stop };

// Reads a tag, then the operands its argument type calls for, and stores the result through the
// matching add function. Those functions return null only when allocation fails, which is why null
// becomes stop and not end_vendor.
parse_result parse_attribute(obx *abx, int vendor, cursor &in) {
  unsigned int tag;
  if (!in.uleb(&tag))
    return parse_result::end_vendor;
  unsigned int value = 0;
  const char *string = nullptr;
  obj_attribute *stored = nullptr;
  switch (_obx_elf_obj_attrs_arg_type(abx, vendor, tag)) {
  case 3:
    // The integer precedes the string in the section, so the order of these two reads matters.
    if (!in.uleb(&value) || !in.string(&string))
      return parse_result::end_vendor;
    stored = obx_elf_add_obj_attr_compat(abx, vendor, value, string);
    break;
  case 2:
    if (!in.string(&string))
      return parse_result::end_vendor;
    stored = obx_elf_add_obj_attr_string(abx, vendor, tag, string);
    break;
  case 1:
    if (!in.uleb(&value))
      return parse_result::end_vendor;
    stored = obx_elf_add_obj_attr_int(abx, vendor, tag, value);
    break;
  // A classifier result outside 1 to 3 lands here, including the 0 given when the back end has no
  // classifier. A back end that names a vendor must therefore classify its tags as well.
  default:
    _obx_abort("elf-attrs", 529, "_obx_elf_parse_attributes");
  }
  return stored != nullptr ? parse_result::more : parse_result::stop;
}

// The sub-subsections of one vendor subsection; stop ends the whole parse.
parse_result parse_vendor(obx *abx, int vendor, cursor in) {
  while (in.p < in.end) {
    const obx_byte *start = in.p;
    unsigned int tag;
    obx_vma length;
    if (!in.uleb(&tag) || !in.word(abx, &length))
      return parse_result::end_vendor;
    // The stored length counts from the tag byte, so it includes this header. With a one-byte tag
    // the header is 5, and a length of 11 leaves 6 bytes of attributes.
    std::size_t header = static_cast<std::size_t>(in.p - start);
    std::size_t available = static_cast<std::size_t>(in.end - start);
    if (length < header)
      return parse_result::end_vendor;
    // A length that runs past the vendor subsection is cut down to what is there.
    cursor body{in.p, start + (length > available ? available : length)};
    // Moving on before the body is read lets the loop step over sub-subsections whose tag is not
    // Tag_File.
    in.p = body.end;
    if (tag != Tag_File)
      continue;
    while (body.p < body.end) {
      parse_result step = parse_attribute(abx, vendor, body);
      // Attributes stored before the malformed one stay in the store; only the rest of this vendor
      // is dropped.
      if (step != parse_result::more)
        return step;
    }
  }
  return parse_result::more;
}

// Which store a vendor name reads into: 0, 1, or -1 for a vendor skipped whole.
int vendor_of(obx *abx, const char *name) {
  // Null when the back end defines no vendor of its own.
  const char *own = get_elf_backend_data(abx)->obj_attrs_vendor;
  if (own != nullptr && std::strcmp(name, own) == 0)
    return OBJ_ATTR_PROC;
  if (std::strcmp(name, toolchain_vendor) == 0)
    return OBJ_ATTR_ZYX;
  return -1;
}

// Walks the vendor subsections. Each length includes its own four bytes, so a smaller value is
// malformed and ends the walk.
void parse_contents(obx *abx, cursor in) {
  while (in.p < in.end) {
    const obx_byte *start = in.p;
    obx_vma length;
    const char *name;
    if (!in.word(abx, &length) || length < 4)
      return;
    std::size_t available = static_cast<std::size_t>(in.end - start);
    cursor subsection{in.p, start + (length > available ? available : length)};
    // A length that does not cover the vendor name leaves it unterminated here.
    if (!subsection.string(&name))
      return;
    // The position of the next subsection depends only on the length, so a malformed or unknown
    // vendor does not keep later ones from being read.
    in.p = subsection.end;
    int vendor = vendor_of(abx, name);
    if (vendor >= 0 && parse_vendor(abx, vendor, subsection) == parse_result::stop)
      return;
  }
}

}  // namespace

// ---------------------------------------------------------------- sizes and writing

unsigned int uleb128_size(unsigned int value) {
  // Zero still takes one byte. For 300, one shift by 7 leaves 2, giving two bytes.
  unsigned int size = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++size;
  }
  return size;
}

// Writes seven bits at a time, lowest first, with the top bit set on all but the last byte: 300
// becomes ac 02. Returns the position after the number, and its length must agree with
// uleb128_size.
obx_byte *write_uleb128(obx_byte *buffer, unsigned int value) {
  do {
    obx_byte byte = value & 0x7f;
    value >>= 7;
    if (value != 0)
      byte |= 0x80;
    *buffer++ = byte;
  } while (value != 0);
  return buffer;
}

// Only the parts named by the type flags count, so an attribute of type 0 is default whatever its
// fields hold. Default attributes take no room and are not written.
bool is_default_attr(const obj_attribute *attr) {
  if ((attr->type & ATTR_TYPE_FLAG_INT_VAL) != 0 && attr->i != 0)
    return false;
  if ((attr->type & ATTR_TYPE_FLAG_STR_VAL) != 0 && attr->s != nullptr && *attr->s != '\0')
    return false;
  return true;
}

// Bytes that write_obj_attribute will produce; the two must change together. An integer attribute
// with tag 4 and value 300 takes 1 + 2 = 3 bytes.
obx_size_type obj_attr_size(unsigned int tag, const obj_attribute *attr) {
  if (is_default_attr(attr))
    return 0;
  obx_size_type size = uleb128_size(tag);
  if ((attr->type & ATTR_TYPE_FLAG_INT_VAL) != 0)
    size += uleb128_size(attr->i);
  if ((attr->type & ATTR_TYPE_FLAG_STR_VAL) != 0)
    size += static_cast<obx_size_type>(std::strlen(attr->s) + 1);
  return size;
}

obx_byte *write_obj_attribute(obx_byte *buffer, unsigned int tag, const obj_attribute *attr) {
  if (is_default_attr(attr))
    return buffer;
  buffer = write_uleb128(buffer, tag);
  if ((attr->type & ATTR_TYPE_FLAG_INT_VAL) != 0)
    buffer = write_uleb128(buffer, attr->i);
  if ((attr->type & ATTR_TYPE_FLAG_STR_VAL) != 0) {
    std::size_t length = std::strlen(attr->s) + 1;
    std::memcpy(buffer, attr->s, length);
    buffer += length;
  }
  return buffer;
}

// Can be null for the processor vendor, which vendor_obj_attr_size turns into a size of 0.
const char *vendor_obj_attr_name(obx *abx, int vendor) {
  return vendor == OBJ_ATTR_ZYX ? toolchain_vendor : get_elf_backend_data(abx)->obj_attrs_vendor;
}

// Full size of a vendor subsection, header included. The processor vendor gets a header even
// without attributes, while the other one is dropped when empty. For "zyx" with 6 bytes of
// attributes the result is 3 + 6 + 10 = 19.
obx_size_type vendor_obj_attr_size(obx *abx, int vendor) {
  const char *vendor_name = vendor_obj_attr_name(abx, vendor);
  if (vendor_name == nullptr)
    return 0;
  obx_size_type size = 0;
  const obj_attribute *attr = known_attributes(abx, vendor);
  for (unsigned int tag = LEAST_KNOWN_OBJ_ATTRIBUTE; tag < NUM_KNOWN_OBJ_ATTRIBUTES; ++tag)
    size += obj_attr_size(tag, &attr[tag]);
  for (const obj_attribute_list *list = *other_attributes(abx, vendor); list != nullptr; list = list->next)
    size += obj_attr_size(tag_of(list), &list->attr);
  // Length 4, the name's NUL 1, the File tag 1 and its length 4.
  if (size != 0 || vendor == OBJ_ATTR_PROC)
    return static_cast<obx_size_type>(std::strlen(vendor_name)) + size + 10;
  return 0;
}

// The extra byte is the leading 'A' format version, needed only when some vendor has content.
obx_size_type obx_elf_obj_attr_size(obx *abx) {
  obx_size_type size = vendor_obj_attr_size(abx, OBJ_ATTR_PROC) + vendor_obj_attr_size(abx, OBJ_ATTR_ZYX);
  return size != 0 ? size + 1 : 0;
}

// The buffer must hold the size given by obx_elf_obj_attr_size, with no attribute changed in
// between. The comparison with size comes after the writing, so it detects a mismatch but does not
// bound the writes.
void obx_elf_set_obj_attr_contents(obx *abx, obx_byte *contents, obx_size_type size) {
  obx_byte *p = contents;
  *p++ = 'A';
  obx_size_type written = 1;
  for (int vendor = OBJ_ATTR_FIRST; vendor <= OBJ_ATTR_LAST; ++vendor) {
    obx_size_type vendor_size = vendor_obj_attr_size(abx, vendor);
    if (vendor_size == 0)
      continue;
    vendor_set_obj_attr_contents(abx, p, vendor_size, vendor);
    p += vendor_size;
    written += vendor_size;
  }
  if (written != size)
    _obx_abort("elf-attrs", 219, "obx_elf_set_obj_attr_contents");
}

// ---------------------------------------------------------------- the store

obj_attribute *elf_new_obj_attr(obx *abx, int vendor, unsigned int tag) {
  // Known tags share one fixed slot, so setting one again replaces it. Other tags get a new entry
  // each time, even if the tag is already listed.
  if (tag < NUM_KNOWN_OBJ_ATTRIBUTES)
    return &known_attributes(abx, vendor)[tag];
  obj_attribute_list *entry = new_list_entry(abx, tag);
  if (entry == nullptr)
    return nullptr;
  obj_attribute_list **slot = other_attributes(abx, vendor);
  // Passing equal tags keeps duplicates in order of arrival: adding 33 to 33, 40 puts the new
  // entry second.
  while (*slot != nullptr && tag_of(*slot) <= tag)
    slot = &(*slot)->next;
  entry->next = *slot;
  *slot = entry;
  return &entry->attr;
}

// Stored strings must be copies, because the reader frees its section buffer once parsing ends.
char *_obx_elf_attr_strdup(obx *abx, const char *string) {
  std::size_t length = std::strlen(string) + 1;
  auto *copy = static_cast<char *>(obx_alloc(abx, static_cast<obx_size_type>(length)));
  if (copy != nullptr)
    std::memcpy(copy, string, length);
  return copy;
}

obj_attribute *obx_elf_add_obj_attr_int(obx *abx, int vendor, unsigned int tag, unsigned int value) {
  obj_attribute *attr = elf_new_obj_attr(abx, vendor, tag);
  if (attr != nullptr) {
    attr->type = ATTR_TYPE_FLAG_INT_VAL;
    attr->i = value;
  }
  return attr;
}

obj_attribute *obx_elf_add_obj_attr_string(obx *abx, int vendor, unsigned int tag, const char *string) {
  // Copying first means that a failed allocation leaves the store unchanged.
  char *copy = _obx_elf_attr_strdup(abx, string);
  if (copy == nullptr)
    return nullptr;
  obj_attribute *attr = elf_new_obj_attr(abx, vendor, tag);
  if (attr != nullptr) {
    attr->type = ATTR_TYPE_FLAG_STR_VAL;
    attr->s = copy;
  }
  return attr;
}

// Adds a compatibility entry without replacing an existing one. These entries stay together at the
// head of the list, ordered by string and then by value; the merge relies on finding them there.
obj_attribute *obx_elf_add_obj_attr_compat(obx *abx, int vendor, unsigned int value, const char *string) {
  char *copy = _obx_elf_attr_strdup(abx, string);
  obj_attribute_list *entry = copy != nullptr ? new_list_entry(abx, Tag_compatibility) : nullptr;
  if (entry == nullptr)
    return nullptr;
  entry->attr.type = ATTR_TYPE_FLAG_INT_VAL | ATTR_TYPE_FLAG_STR_VAL;
  entry->attr.i = value;
  entry->attr.s = copy;
  obj_attribute_list **slot = other_attributes(abx, vendor);
  // Given ("a", 1) and ("b", 2), adding ("b", 1) stops at the second entry, since the strings
  // match and 2 > 1, and goes in before it.
  for (; *slot != nullptr && tag_of(*slot) == Tag_compatibility; slot = &(*slot)->next) {
    int order = compare_strings((*slot)->attr.s, string);
    if (order > 0 || (order == 0 && (*slot)->attr.i > value))
      break;
  }
  entry->next = *slot;
  *slot = entry;
  return &entry->attr;
}

unsigned int obx_elf_get_obj_attr_int(obx *abx, int vendor, unsigned int tag) {
  if (tag < NUM_KNOWN_OBJ_ATTRIBUTES)
    return known_attributes(abx, vendor)[tag].i;
  // The list is sorted, so the search can end at the first larger tag. Among duplicates the
  // earliest entry wins, and an absent tag reads as 0.
  for (const obj_attribute_list *list = *other_attributes(abx, vendor); list != nullptr && tag_of(list) <= tag;
       list = list->next)
    if (tag_of(list) == tag)
      return list->attr.i;
  return 0;
}

void _obx_elf_copy_obj_attributes(obx *ibx, obx *outbx) {
  for (int vendor = OBJ_ATTR_FIRST; vendor <= OBJ_ATTR_LAST; ++vendor) {
    const obj_attribute *in = known_attributes(ibx, vendor);
    obj_attribute *out = known_attributes(outbx, vendor);
    for (unsigned int tag = LEAST_KNOWN_OBJ_ATTRIBUTE; tag < NUM_KNOWN_OBJ_ATTRIBUTES; ++tag) {
      out[tag].type = in[tag].type;
      out[tag].i = in[tag].i;
      if (in[tag].s != nullptr && *in[tag].s != '\0')
        out[tag].s = _obx_elf_attr_strdup(outbx, in[tag].s);
    }
    for (const obj_attribute_list *list = *other_attributes(ibx, vendor); list != nullptr; list = list->next) {
      // Going through the add functions gives outbx its own records and strings and keeps its
      // lists sorted. They set one of these three types; any other aborts.
      switch (list->attr.type) {
      case ATTR_TYPE_FLAG_INT_VAL:
        obx_elf_add_obj_attr_int(outbx, vendor, tag_of(list), list->attr.i);
        break;
      case ATTR_TYPE_FLAG_STR_VAL:
        obx_elf_add_obj_attr_string(outbx, vendor, tag_of(list), list->attr.s);
        break;
      case ATTR_TYPE_FLAG_INT_VAL | ATTR_TYPE_FLAG_STR_VAL:
        obx_elf_add_obj_attr_compat(outbx, vendor, list->attr.i, list->attr.s);
        break;
      default:
        _obx_abort("elf-attrs", 395, "_obx_elf_copy_obj_attributes");
      }
    }
  }
}

// The result works as two bits: 1 for an integer, 2 for a string, 3 for both.
int _obx_elf_obj_attrs_arg_type(obx *abx, int vendor, unsigned int tag) {
  switch (vendor) {
  case OBJ_ATTR_PROC: {
    auto classify = get_elf_backend_data(abx)->obj_attrs_arg_type;
    return classify != nullptr ? classify(static_cast<int>(tag)) : 0;
  }
  case OBJ_ATTR_ZYX:
    // Tested before the parity rule, under which tag 4 takes an integer and tag 5 a string.
    if (tag == Tag_compatibility)
      return 3;
    return (tag & 1) != 0 ? 2 : 1;
  default:
    _obx_abort("elf-attrs", 430, "_obx_elf_obj_attrs_arg_type");
  }
}

void _obx_elf_parse_attributes(obx *abx, Elf_Internal_Shdr *hdr) {
  // The range is checked before the allocation because the size comes straight from the section
  // header.
  if (hdr->sh_size < 2 || !obx_elf_range_in_file(abx, hdr->sh_offset, hdr->sh_size))
    return;
  auto *contents = static_cast<obx_byte *>(obx_malloc(hdr->sh_size));
  if (contents == nullptr)
    return;
  // Content is parsed only when the format version is 'A'; the cursor starts just after that byte.
  if (obx_elf_read_at(abx, hdr->sh_offset, hdr->sh_size, contents) && contents[0] == 'A')
    parse_contents(abx, cursor{contents + 1, contents + hdr->sh_size});
  std::free(contents);
}

// ---------------------------------------------------------------- merging

obx_boolean _obx_elf_merge_object_attributes(obx *ibx, obx *outbx) {
  // Entries added to outbx before a failure remain there.
  for (int vendor = OBJ_ATTR_FIRST; vendor <= OBJ_ATTR_LAST; ++vendor) {
    for (const obj_attribute_list *in = *other_attributes(ibx, vendor);
         in != nullptr && tag_of(in) == Tag_compatibility; in = in->next) {
      const char *name = in->attr.s != nullptr ? in->attr.s : "";
      unsigned int flag = in->attr.i;
      // A flag of 0 asks for nothing, so the entry is neither checked nor carried over.
      if (flag == 0)
        continue;
      if (flag == 1 && std::strcmp(name, toolchain_vendor) != 0) {
        _obx_error_handler(_("ERROR: %B: Must be processed by '%s' toolchain"), ibx, name);
        return FALSE;
      }
      // Carried means the name is already present with some flag, duplicate that it has this very
      // flag. If the output holds ("zyx", 1), a second ("zyx", 1) is skipped, whereas ("zyx", 2)
      // is reported as incompatible.
      bool carried = false;
      bool duplicate = false;
      for (const obj_attribute_list *out = *other_attributes(outbx, OBJ_ATTR_PROC);
           out != nullptr && tag_of(out) == Tag_compatibility; out = out->next)
        if (compare_strings(out->attr.s, name) == 0) {
          carried = true;
          duplicate = duplicate || out->attr.i == flag;
        }
      // Must precede the carried test, since a duplicate is also carried and would be refused.
      if (duplicate)
        continue;
      if (carried) {
        _obx_error_handler(_("ERROR: %B: Incompatible object tag '%s':%d"), ibx, name, flag);
        return FALSE;
      }
      if (obx_elf_add_obj_attr_compat(outbx, OBJ_ATTR_PROC, flag, name) == nullptr)
        return FALSE;
    }
  }
  return TRUE;
}

}  // namespace obxlib
