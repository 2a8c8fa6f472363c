// The V3 demangler: names and their exact text under each option, the
// failures, the queries, the component makers, the printer's pieces and its
// growable string.
#include <gtest/gtest.h>

#include "cp-demangle.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kest;

// The demangled text, or "<null>".
std::string demangled(const char *name, int options) {
  // The text is allocated for the caller, so it is copied and freed here. On failure it is null,
  // which free accepts.
  char *text = cplus_demangle_v3(name, options);
  std::string out = text != nullptr ? text : "<null>";
  std::free(text);
  return out;
}

// One mangled name with its exact text. The options are passed separately to expect_all, so all
// cases of a table share them.
struct Case {
  const char *mangled;
  const char *expected; // "<null>" for a failure
};

void expect_all(const std::vector<Case> &cases, int options) {
  for (const Case &c : cases)
    EXPECT_EQ(demangled(c.mangled, options), c.expected) << c.mangled;
}

// A template function encodes its return type first, so "_Z1fIiEvv" reads as return void, no
// parameters. Function declarators print from the inside out: in "_Z1fPFPFivEvE" the outer pointer
// lands in the innermost parentheses. Qualifiers after the N belong to the member function and
// print after its parameters, while a K in front of F stays with that function type.
TEST(DemangleV3, FunctionsAndTheirDeclarators) {
  expect_all(
      {
          {"_Z1fv", "f()"},
          {"_Z1fi", "f(int)"},
          {"_Z1fiz", "f(int, ...)"},
          {"_ZN1A1fEv", "A::f()"},
          {"_Z1fIiEvv", "void f<int>()"},
          {"_ZNK1A1fEv", "A::f() const"},
          {"_ZNrVK1A1fEv", "A::f() const volatile restrict"},
          {"_Z1fPFivE", "f(int (*)())"},
          {"_Z1fPFPFivEvE", "f(int (*(*)())())"},
          {"_Z1fRKPFivE", "f(int (* const&)())"},
          {"_Z1fPFvvEPFivE", "f(void (*)(), int (*)())"},
          {"_Z1fPKFivE", "f(int (*)() const)"},
          {"_Z1fM1AFivE", "f(int (A::*)())"},
          {"_Z1fM1AKFivE", "f(int (A::*)() const)"},
          {"_Z1fM1AKi", "f(int const A::*)"},
          {"_Z1hRZ1kvE1T", "h(k()::T&)"},
          {"_ZNSt8functionIFviEEC1Ev", "std::function<void (int)>::function()"},
      },
      DEMANGLE_PARAMS);
}

// Array bounds print in the order they are read, so A4_A5_c is [4][5]. A pointer or reference to
// an array needs parentheses, because without them the text would mean an array of pointers or
// references. A modifier prints after the type it applies to, which reverses the mangled order:
// PrKi gives "int const restrict*".
TEST(DemangleV3, ArraysAndModifiers) {
  expect_all(
      {
          {"_Z1fA10_i", "f(int [10])"},
          {"_Z1fA_i", "f(int [])"},
          {"_Z1fRA10_i", "f(int (&) [10])"},
          {"_Z1fPA10_i", "f(int (*) [10])"},
          {"_Z1fA4_A5_c", "f(char [4][5])"},
          {"_Z1fPA3_PA4_i", "f(int (* (*) [3]) [4])"},
          {"_Z1fRA2_Ki", "f(int const (&) [2])"},
          {"_Z1fPPc", "f(char**)"},
          {"_Z1fRPKc", "f(char const*&)"},
          {"_Z1fOi", "f(int&&)"},
          {"_Z1fPVi", "f(int volatile*)"},
          {"_Z1fPrKi", "f(int const restrict*)"},
          {"_Z1fPCf", "f(float complex*)"},
          {"_Z1fPGf", "f(float imaginary*)"},
          {"_Z1fU3fooi", "f(int foo)"},
          {"_Z1fu3foo", "f(foo)"},
          {"_Z1fwbcahstjlmxynoegdez",
           "f(wchar_t, bool, char, signed char, unsigned char, short, unsigned short, unsigned int, long, "
           "unsigned long, long long, unsigned long long, __int128, unsigned __int128, long double, __float128, "
           "double, long double, ...)"},
      },
      DEMANGLE_PARAMS);
}

// Offsets in thunks are read but not printed: the 8 of "_ZThn8_" leaves no trace. A construction
// vtable prints its second type first. In a Java resource the length includes the underscore, so 8
// covers "_a$Sb$_c"; there "$S" stands for a slash, "$_" for a dot and "$$" for a dollar sign, and
// another escape makes the name fail.
TEST(DemangleV3, SpecialNames) {
  expect_all(
      {
          {"_ZTV1A", "vtable for A"},
          {"_ZTT1A", "VTT for A"},
          {"_ZTI1A", "typeinfo for A"},
          {"_ZTS1A", "typeinfo name for A"},
          {"_ZTF1A", "typeinfo fn for A"},
          {"_ZTJ1A", "java Class for A"},
          {"_ZTC1B0_1A", "construction vtable for A-in-B"},
          {"_ZThn8_N1A1fEv", "non-virtual thunk to A::f()"},
          {"_ZTv0_n12_N1A1fEv", "virtual thunk to A::f()"},
          {"_ZTch0_h4_N1A1fEv", "covariant return thunk to A::f()"},
          {"_ZTcv0_n12_v0_n16_N1A1fEv", "covariant return thunk to A::f()"},
          {"_ZGVZ1fvE1x", "guard variable for f()::x"},
          {"_ZGR1x", "reference temporary for x"},
          {"_ZGAN1A1fEv", "hidden alias for A::f()"},
          {"_ZGr8_a$Sb$_c", "java resource a/b.c"},
          {"_ZGr5_a$$b", "java resource a$b"},
          {"_ZGr5_a$Xb", "<null>"},
          {"_ZTX1A", "<null>"},
          {"_ZGX1A", "<null>"},
          {"_GLOBAL__I_foo", "global constructors keyed to foo"},
          {"_GLOBAL__D_foo", "global destructors keyed to foo"},
          {"_GLOBAL_.D_x.cpp", "global destructors keyed to x.cpp"},
          {"_GLOBAL__X_foo", "<null>"},
      },
      DEMANGLE_PARAMS);
}

// In "v23foo" the digit after the v is the operand count 2, and "3foo" is the name. An operator
// that ends in "<" gets a blank before its template list, which keeps "operator< <int>" from
// reading as a shift. In "cvT_IiE" the target type T_ refers to the argument list that comes after
// it.
TEST(DemangleV3, OperatorsAndCasts) {
  expect_all(
      {
          {"_ZN1AcviEv", "A::operator int()"},
          {"_ZN1AplERKS_", "A::operator+(A const&)"},
          {"_ZN1AnwEj", "A::operator new(unsigned int)"},
          {"_ZN1AdlEPv", "A::operator delete(void*)"},
          {"_ZN1AclEv", "A::operator()()"},
          {"_ZN1AixEi", "A::operator[](int)"},
          {"_ZN1AngEv", "A::operator-()"},
          {"_ZN1AstEv", "A::operator sizeof ()"},
          {"_ZN1Av23fooEv", "A::operator foo()"},
          {"_ZN1AltIiEEvi", "void A::operator< <int>(int)"},
          {"_ZN1AcvT_IiEEv", "A::operator int<int>()"},
          {"_ZN1AxxEv", "<null>"},
      },
      DEMANGLE_PARAMS);
}

// An n marks a negative value. Integer types print with their suffix, bool spells out 0 and 1
// only, and other types show a cast. Floating values stay as the encoded hex digits in brackets.
// T_ inside an expression prints as its argument, so with Li1E the bound "plT_Li1E" becomes "(1) +
// (1)". A greater-than gets one more pair of parentheses, as a bare ">" could be taken for the end
// of a template list.
TEST(DemangleV3, LiteralsAndExpressions) {
  expect_all(
      {
          {"_Z1fILi5EEvv", "void f<5>()"},
          {"_Z1fILin5EEvv", "void f<-5>()"},
          {"_Z1fILj5EEvv", "void f<5u>()"},
          {"_Z1fILl5EEvv", "void f<5l>()"},
          {"_Z1fILm5EEvv", "void f<5ul>()"},
          {"_Z1fILx5EEvv", "void f<5ll>()"},
          {"_Z1fILy5EEvv", "void f<5ull>()"},
          {"_Z1fILb1EEvv", "void f<true>()"},
          {"_Z1fILb0EEvv", "void f<false>()"},
          {"_Z1fILb2EEvv", "void f<(bool)2>()"},
          {"_Z1fILc65EEvv", "void f<(char)65>()"},
          {"_Z1fILf40a00000EEvv", "void f<(float)[40a00000]>()"},
          {"_Z1fILdn4000000000000000EEvv", "void f<(double)-[4000000000000000]>()"},
          {"_Z1fIL_Z1gvEEvv", "void f<g()>()"},
          {"_Z1fILiEEvv", "<null>"},
          {"_Z1fILi5EEvv", "void f<5>()"},
          {"_Z1fILi1EEvPAplT_Li1E_i", "void f<1>(int (*) [(1) + (1)])"},
          {"_Z1fIiEvPAgtT_Li1E_i", "void f<int>(int (*) [((int) > (1))])"},
          {"_Z1fIiEvPAquT_Li1ELi2E_i", "void f<int>(int (*) [(int) ? (1) : (2)])"},
          {"_Z1fIiEvPAszT__i", "void f<int>(int (*) [sizeof (int)])"},
          {"_Z1fIiEvPAsti_i", "void f<int>(int (*) [sizeof (int)])"},
          {"_Z1fIiEvPAngT__i", "void f<int>(int (*) [-(int)])"},
          {"_Z1fIiEvPAcviT__i", "void f<int>(int (*) [(int)(int)])"},
          {"_Z1fIiEvPAsrT_1x_i", "void f<int>(int (*) [int::x])"},
          {"_Z1fIiEvPAclT__i", "<null>"},
          {"_Z1fIiEN1AIXplT_Li1EEE1tEv", "A<(int) + (1)>::t f<int>()"},
      },
      DEMANGLE_PARAMS);
}

// T_ is the first template argument and T0_ the second, so T1_ fails when there are two, and T_
// fails when there is no list. A standard abbreviation prints short, except in front of a
// constructor or destructor: that repeats the class name, so Ss is spelled out as basic_string
// there.
TEST(DemangleV3, TemplatesAndSubstitutions) {
  expect_all(
      {
          {"_Z1fI1AIiEEvv", "void f<A<int> >()"},
          {"_Z1fT_", "<null>"},
          {"_Z1fIiEvT_", "void f<int>(int)"},
          {"_Z1fIicEvT0_", "void f<int, char>(char)"},
          {"_Z1fIicEvT1_", "<null>"},
          {"_Z1fIE", "<null>"},
          {"_Z1fIEvv", "<null>"},
          {"_ZN1AIiEC1Ev", "A<int>::A()"},
          {"_ZN1AIiED2Ev", "A<int>::~A()"},
          {"_ZN1AIiE1fIcEEvv", "void A<int>::f<char>()"},
          {"_ZNSsC1Ev", "std::basic_string<char, std::char_traits<char>, std::allocator<char> >::basic_string()"},
          {"_ZNSsD0Ev", "std::basic_string<char, std::char_traits<char>, std::allocator<char> >::~basic_string()"},
          {"_ZNSs4sizeEv", "std::string::size()"},
          {"_ZNSaIcEC1Ev", "std::allocator<char>::allocator()"},
          {"_ZNSt6vectorIiSaIiEE9push_backERKi", "std::vector<int, std::allocator<int> >::push_back(int const&)"},
          {"_Z1fSsSaSbSiSoSd",
           "f(std::string, std::allocator, std::basic_string, std::istream, std::ostream, std::iostream)"},
          {"_Z1fSx", "<null>"},
          {"_Z1fSt3foo", "f(std::foo)"},
          {"_ZSt3fooIiEvv", "void std::foo<int>()"},
          {"_ZN12_GLOBAL__N_13fooE", "(anonymous namespace)::foo"},
          {"_ZZ1fvE1x", "f()::x"},
          {"_ZZ1fvE1x_0", "f()::x"},
          {"_ZZ1fvEs", "f()::string literal"},
          {"_ZZN1A1fEvE1xv", "A::f()::x()"},
          {"_ZL3foov", "foo()"},
          {"_ZN1AL3fooEv", "A::foo()"},
      },
      DEMANGLE_PARAMS);
}

// Each entry added to the table, in order, is what its number names.
TEST(DemangleV3, NumbersSubstitutionsInOrder) {
  // 1A is S_, 1B S0_, ... 1J S8_, 1K S9_, 1L SA_.
  std::string name = "_Z1f";
  // Adds twelve one-letter classes, A to L, as parameters; each one becomes a table entry.
  for (char c = 'A'; c <= 'L'; ++c)
    name += std::string("1") + c;
  const struct {
    const char *reference;
    const char *text;
  } refs[] = {{"S_", "A"}, {"S0_", "B"}, {"S9_", "K"}, {"SA_", "L"}};
  for (const auto &r : refs) {
    std::string text = demangled((name + r.reference).c_str(), DEMANGLE_PARAMS);
    // The reference is the last parameter, so its text must come just before the closing
    // parenthesis: for S9_ the result ends in ", K)".
    std::string tail = std::string(", ") + r.text + ")";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << r.reference;
  }
  // SB_ would be the thirteenth entry, and the table holds twelve.
  EXPECT_EQ(demangled((name + "SB_").c_str(), DEMANGLE_PARAMS), "<null>");
  // Prefixes of a nested name and a pointer type are entries too.
  EXPECT_EQ(demangled("_Z1fN1A1BEPS0_S_S1_", DEMANGLE_PARAMS), "f(A::B, A::B*, A, A::B*)");
}

// Without DEMANGLE_PARAMS the parse ends after the function's name, so whatever follows is not
// looked at and can't make it fail. The enclosing function of a local name still prints its
// parameters, as in "A::f()::B::g", and special names print in full.
TEST(DemangleV3, ParametersReadOnlyWithTheOption) {
  expect_all(
      {
          {"_Z1fv", "f"},
          {"_ZNK1A1fEv", "A::f"},
          {"_Z1fIiEvv", "f<int>"},
          {"_ZZN1A1fEvENK1B1gEv", "A::f()::B::g"},
          {"_Z1fvGARBAGE", "f"},
          {"_Z1fB5cxx11v", "f"},
          {"_ZTV1A", "vtable for A"},
          {"_ZThn8_N1A1fEv", "non-virtual thunk to A::f()"},
          {"_ZGVZ1fvE1x", "guard variable for f()::x"},
      },
      0);
  // With the option the whole string must be consumed, so the same two names now fail.
  EXPECT_EQ(demangled("_Z1fvGARBAGE", DEMANGLE_PARAMS), "<null>");
  EXPECT_EQ(demangled("_Z1fB5cxx11v", DEMANGLE_PARAMS), "<null>");
}

// Each of these breaks off at a construct the parser doesn't know, and the result is null, not a
// partial text.
TEST(DemangleV3, OutsideTheGrammarFails) {
  for (const char *name : {"_Z1fIJiEEvv", "_Z1fDpT_", "_ZZ1fvENKUlvE_clEv", "_Z1fDn", "_ZNKR1A1fEv",
                           "_ZN1AC4Ev", "_ZN1AD5Ev", "_Z1fv.cold", "_ZTW1x", "_ZTH1x", "_ZGTt1fv", "_Z1fIL1xIiEEvv"})
    EXPECT_EQ(demangled(name, DEMANGLE_PARAMS), "<null>") << name;
}

// A bare type code is accepted only with DEMANGLE_TYPES; without it, a string that lacks a
// mangled-name prefix fails.
TEST(DemangleV3, TypesNeedTheOption) {
  EXPECT_EQ(demangled("i", 0), "<null>");
  expect_all(
      {
          {"i", "int"},
          {"PKc", "char const*"},
          {"KFivE", "int () const"},
          {"PFivE", "int (*)()"},
          {"A4_A5_c", "char [4][5]"},
          {"St6vectorIiSaIiEE", "std::vector<int, std::allocator<int> >"},
          {"1A", "A"},
          {"Q", "<null>"},
      },
      DEMANGLE_TYPES);
}

// The option affects the abbreviations that stand for a full specialisation. Sa names just the
// template, so it stays "std::allocator".
TEST(DemangleV3, VerboseSpellsStandardSubstitutionsInFull) {
  expect_all(
      {
          {"_Z1fSs", "f(std::basic_string<char, std::char_traits<char>, std::allocator<char> >)"},
          {"_Z1fSi", "f(std::basic_istream<char, std::char_traits<char> >)"},
          {"_Z1fSo", "f(std::basic_ostream<char, std::char_traits<char> >)"},
          {"_Z1fSd", "f(std::basic_iostream<char, std::char_traits<char> >)"},
          {"_Z1fSa", "f(std::allocator)"},
      },
      DEMANGLE_PARAMS | DEMANGLE_VERBOSE);
}

// The return type follows the closing parenthesis without a blank. "_Z1fv" encodes no return type,
// so its text doesn't change.
TEST(DemangleV3, ReturnTypeAfterTheParameters) {
  expect_all(
      {
          {"_Z1fIiEvv", "f<int>()void"},
          {"_Z1fv", "f()"},
      },
      DEMANGLE_PARAMS | DEMANGLE_RET_POSTFIX);
}

// Java text joins names with dots, drops the pointer mark and prints JArray<int> as int[]. The
// escape "__U41_" is a hexadecimal character code, here 'A', and the identifier length counts the
// escape itself: 7 for "a__U41_". Code 0, codes too big for one byte such as 100, and escapes
// without the closing underscore stay as written.
TEST(DemangleV3, JavaConventions) {
  const Case cases[] = {
      {"_ZN4java4lang6Object4waitEv", "java.lang.Object.wait()"},
      {"_ZN4java4lang6Object4waitExi", "java.lang.Object.wait(long, int)"},
      {"_Z1fP6JArrayIiE", "f(int[])"},
      {"_Z1fPN4java4lang6StringE", "f(java.lang.String)"},
      {"_Z1fwb", "f(char, boolean)"},
      {"_Z7a__U41_v", "aA()"},
      {"_Z8a__U41_bv", "aAb()"},
      {"_Z7a__U0_bv", "a__U0_b()"},
      {"_Z8a__U100_v", "a__U100_()"},
      {"_Z5a__U4v", "a__U4()"},
      {"_ZN1A1fIiEEvv", "A.f<int>()void"},
  };
  for (const Case &c : cases) {
    char *text = java_demangle_v3(c.mangled);
    // EXPECT_STREQ accepts a null text and reports it as a mismatch, so a failed demangling
    // doesn't crash the loop.
    EXPECT_STREQ(text, c.expected) << c.mangled;
    std::free(text);
  }
  EXPECT_EQ(demangled("_ZN1A1fEv", DEMANGLE_PARAMS | DEMANGLE_JAVA), "A.f()");
  // A '$' right after an identifier belongs to Java's spelling of it.
  EXPECT_EQ(demangled("_ZN3foo$3barEv", DEMANGLE_PARAMS | DEMANGLE_JAVA), "foo.bar()");
  // The length 3 covers "foo" alone. Outside Java mode the '$' is left over where the next name
  // should begin, and the parse fails.
  EXPECT_EQ(demangled("_ZN3foo$3barEv", DEMANGLE_PARAMS), "<null>");
}

// Zero means that the name is no constructor or destructor. Constructor kinds therefore match
// their digit, C1 giving 1, while destructor kinds are one higher, D0 giving 1. The outermost
// entity decides: a variable local to a constructor, as in "_ZZN3FooC1EvE1x", gives 0.
TEST(DemangleV3, ConstructorAndDestructorQueries) {
  EXPECT_EQ(is_zyx_v3_mangled_ctor("_ZN3FooC2Ev"), 2);
  EXPECT_EQ(is_zyx_v3_mangled_ctor("_ZN3FooC1Ev"), 1);
  EXPECT_EQ(is_zyx_v3_mangled_ctor("_ZN3FooIiEC3Ev"), 3);
  EXPECT_EQ(is_zyx_v3_mangled_ctor("_ZN3FooD0Ev"), 0);
  EXPECT_EQ(is_zyx_v3_mangled_dtor("_ZN3FooD0Ev"), 1);
  EXPECT_EQ(is_zyx_v3_mangled_dtor("_ZN3FooD1Ev"), 2);
  EXPECT_EQ(is_zyx_v3_mangled_dtor("_ZN3FooD2Ev"), 3);
  EXPECT_EQ(is_zyx_v3_mangled_dtor("_ZN3FooC2Ev"), 0);
  EXPECT_EQ(is_zyx_v3_mangled_ctor("_Z3barv"), 0);
  EXPECT_EQ(is_zyx_v3_mangled_dtor("_Z3barv"), 0);
  EXPECT_EQ(is_zyx_v3_mangled_ctor("_ZZN3FooC1EvE1x"), 0);
  EXPECT_EQ(is_zyx_v3_mangled_ctor("not mangled"), 0);
}

// A fill function returns 1 when it has set the component, and 0 for a null component, a null or
// empty operand, or a negative operand count. The same component p is filled several times, so its
// type is checked right after each call that succeeds.
TEST(DemangleV3, FillOperationsCheckTheirOperands) {
  demangle_component name{};
  demangle_component p{};
  EXPECT_EQ(cplus_demangle_fill_name(&name, "foo", 3), 1);
  EXPECT_EQ(name.type, DEMANGLE_COMPONENT_NAME);
  EXPECT_EQ(cplus_demangle_fill_name(nullptr, "foo", 3), 0);
  EXPECT_EQ(cplus_demangle_fill_name(&p, nullptr, 3), 0);
  EXPECT_EQ(cplus_demangle_fill_name(&p, "foo", 0), 0);
  EXPECT_EQ(cplus_demangle_fill_extended_operator(&p, 2, &name), 1);
  EXPECT_EQ(p.u.s_extended_operator.args, 2);
  EXPECT_EQ(cplus_demangle_fill_extended_operator(&p, -1, &name), 0);
  EXPECT_EQ(cplus_demangle_fill_extended_operator(&p, 1, nullptr), 0);
  EXPECT_EQ(cplus_demangle_fill_ctor(&p, zyx_v3_base_object_ctor, &name), 1);
  EXPECT_EQ(p.type, DEMANGLE_COMPONENT_CTOR);
  EXPECT_EQ(cplus_demangle_fill_ctor(&p, zyx_v3_base_object_ctor, nullptr), 0);
  EXPECT_EQ(cplus_demangle_fill_dtor(&p, zyx_v3_deleting_dtor, &name), 1);
  EXPECT_EQ(p.type, DEMANGLE_COMPONENT_DTOR);
  EXPECT_EQ(cplus_demangle_fill_dtor(nullptr, zyx_v3_deleting_dtor, &name), 0);
}

// A parse driven by the caller, printed from the tree it made.
TEST(DemangleV3, PublicParseAndPrint) {
  // The text after the parameter list is there on purpose: cplus_demangle_mangled_name stops at
  // what it can't use and leaves di.n there, so a caller that needs the whole string consumed has
  // to check that itself.
  const char *mangled = "_ZN1A1fEiEXYZ";
  std::size_t len = std::strlen(mangled);
  std::vector<demangle_component> comps(2 * len);
  std::vector<demangle_component *> subs(len);
  d_info di;
  cplus_demangle_init_info(mangled, DEMANGLE_PARAMS, len, &di);
  // The caller owns both arrays and sets them after the init call. They must outlive the printing,
  // since the tree points into comps.
  di.comps = comps.data();
  di.subs = subs.data();
  demangle_component *tree = cplus_demangle_mangled_name(&di, 1);
  ASSERT_NE(tree, nullptr);
  EXPECT_STREQ(di.n, "EXYZ");
  EXPECT_EQ(tree->type, DEMANGLE_COMPONENT_TYPED_NAME);
  // A value the printer would not give, so the check below proves that it was stored.
  std::size_t allocated = 99;
  char *text = cplus_demangle_print(DEMANGLE_PARAMS, tree, 10, &allocated);
  EXPECT_STREQ(text, "A::f(int)");
  // This is the size of the buffer, not of the text: nine characters and the terminator would fit
  // in the estimated 10.
  EXPECT_EQ(allocated, 16u);
  std::free(text);

  // A second init starts a new parse over the same arrays. That overwrites the first tree, which
  // has already been printed.
  cplus_demangle_init_info("PKi", 0, 3, &di);
  di.comps = comps.data();
  di.subs = subs.data();
  tree = cplus_demangle_type(&di);
  ASSERT_NE(tree, nullptr);
  text = cplus_demangle_print(0, tree, 0, &allocated);
  EXPECT_STREQ(text, "int const*");
  std::free(text);
}

TEST(DemangleV3, ParseFailsWhenTheArraysRunOut) {
  const char *mangled = "_Z1fiiii";
  std::vector<demangle_component> comps(16);
  std::vector<demangle_component *> subs(8);
  d_info di;
  cplus_demangle_init_info(mangled, DEMANGLE_PARAMS, 8, &di);
  di.comps = comps.data();
  di.subs = subs.data();
  // The limit is lowered after init, as the array pointers are. Five components can't hold the
  // name, four parameters and the nodes that link them, so the parse must give null instead of
  // writing further.
  di.num_comps = 5;
  EXPECT_EQ(cplus_demangle_mangled_name(&di, 1), nullptr);

  cplus_demangle_init_info("_Z1fPiPiPi", DEMANGLE_PARAMS, 10, &di);
  di.comps = comps.data();
  di.subs = subs.data();
  // Each "Pi" is a new pointer type and takes a table entry, while the plain int takes none. The
  // third pointer finds both places used, and the whole parse fails.
  di.num_subs = 2;
  EXPECT_EQ(cplus_demangle_mangled_name(&di, 1), nullptr);
}

TEST(DemangleV3, PrintFailsOnABrokenTree) {
  demangle_component binary{};
  demangle_component op{};
  binary.type = DEMANGLE_COMPONENT_BINARY;
  binary.u.s_binary.left = &op;
  // The right side of a binary node should be a node that holds its two operands. An operator in
  // that place makes the tree impossible to print.
  binary.u.s_binary.right = &op;
  op.type = DEMANGLE_COMPONENT_OPERATOR;
  op.u.s_operator.op = &cplus_demangle_operators[0];
  std::size_t allocated = 99;
  EXPECT_EQ(cplus_demangle_print(0, &binary, 0, &allocated), nullptr);
  // Size 0 with a null text marks a tree that could not be printed; a failed allocation gives 1
  // instead, as GrowableStringAllocationFailure checks.
  EXPECT_EQ(allocated, 0u);
  demangle_component qual{};
  // Both children are null here, because the component was value-initialised.
  qual.type = DEMANGLE_COMPONENT_QUAL_NAME;
  EXPECT_EQ(cplus_demangle_print(0, &qual, 0, &allocated), nullptr);
}

// Keeps each callback's text as its own string, so that a test can check where the output was cut
// as well as what it says.
struct Pieces {
  std::vector<std::string> texts;
  bool terminated = true;
};

void collect(const char *text, std::size_t length, void *opaque) {
  auto *pieces = static_cast<Pieces *>(opaque);
  pieces->texts.emplace_back(text, length);
  // Reads one character past the given length, which relies on the printer putting a terminator
  // behind each piece. The &= keeps the flag false once one piece has lacked it.
  pieces->terminated &= text[length] == '\0';
}

// A name of n characters.
std::string long_name(std::size_t n) { return "_Z" + std::to_string(n) + std::string(n, 'x'); }

// Output is handed over in pieces of at most 255 characters, so 600 arrives as 255 + 255 + 90. A
// length that is an exact multiple, such as 255 or 510, must not be followed by an empty piece.
TEST(DemangleV3, CallbackPiecesAtAndAcross255Characters) {
  const struct {
    std::size_t length;
    std::vector<std::size_t> pieces;
  } cases[] = {
      {254, {254}}, {255, {255}}, {256, {255, 1}}, {510, {255, 255}}, {600, {255, 255, 90}},
  };
  for (const auto &c : cases) {
    Pieces pieces;
    ASSERT_EQ(cplus_demangle_v3_callback(long_name(c.length).c_str(), DEMANGLE_PARAMS, collect, &pieces), 1);
    std::vector<std::size_t> lengths;
    std::string whole;
    for (const std::string &t : pieces.texts) {
      lengths.push_back(t.size());
      whole += t;
    }
    EXPECT_EQ(lengths, c.pieces) << c.length;
    EXPECT_EQ(whole, std::string(c.length, 'x'));
    EXPECT_TRUE(pieces.terminated);
  }
  Pieces none;
  EXPECT_EQ(cplus_demangle_v3_callback("_Z1fX", DEMANGLE_PARAMS, collect, &none), 0);
  // The parse fails before printing starts, so the callback is not called at all.
  EXPECT_TRUE(none.texts.empty());
  Pieces java;
  EXPECT_EQ(java_demangle_v3_callback("_ZN1A1fEv", collect, &java), 1);
  ASSERT_EQ(java.texts.size(), 1u);
  EXPECT_EQ(java.texts[0], "A.f()");
}

// The growable string's failed allocation is told apart from a failed print.
TEST(DemangleV3, GrowableStringAllocationFailure) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address-space limit does not work under the address sanitizer";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the address-space limit does not work under the address sanitizer";
#endif
#endif
  demangle_component name{};
  cplus_demangle_fill_name(&name, "foo", 3);
  // The address-space limit is set in a child process, so the test program itself keeps its memory
  // for the tests that follow.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    // The limit equals the 1 << 30 bytes requested below. Since the process already has memory
    // mapped, a request of that size can't succeed.
    limit.rlim_cur = 1u << 30;
    setrlimit(RLIMIT_AS, &limit);
    std::size_t allocated = 0;
    char *text = cplus_demangle_print(0, &name, 1 << 30, &allocated);
    // The child answers through its exit status, as a failed expectation there would not reach the
    // parent. _exit skips the exit handlers and stream flushing inherited from the parent, which
    // would otherwise run twice.
    _exit(text == nullptr && allocated == 1 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // WIFEXITED is tested first because the exit status has a meaning only if the child ended
  // normally, not through a signal.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
