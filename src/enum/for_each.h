/*
 * Applies a macro to each element of an argument list at preprocessing time. TS_NARGS counts the
 * elements, TS_CAT glues that count onto TS_FE_, and the chosen macro handles the first element
 * and hands the rest to the macro one number lower, until TS_FE_1 ends the chain. The value d
 * travels unchanged to every call. Raising the limit means extending the counter's parameters, its
 * number list and the TS_FE_ chain together.
 */
#pragma once

// A plain variadic FOR_EACH for up to 64 arguments, used by the enumeration
// and record declarations so each value or field is listed exactly once.

#define TS_EXPAND(x) x
// Operands of ## are pasted exactly as written, without being expanded first, so this helper
// should receive finished tokens.
#define TS_CAT_(a, b) a##b
// The extra level lets the arguments expand before pasting. With three elements TS_NARGS(...)
// becomes 3 and the result is TS_FE_3; pasting directly would give the useless name
// TS_FE_TS_NARGS.
#define TS_CAT(a, b) TS_CAT_(a, b)

// Returns its 65th argument, whatever that is. The 64 leading parameters only take up places, and
// the trailing ... absorbs the numbers left over.
#define TS_NARGS_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, _19, _20, \
                  _21, _22, _23, _24, _25, _26, _27, _28, _29, _30, _31, _32, _33, _34, _35, _36, _37, _38,    \
                  _39, _40, _41, _42, _43, _44, _45, _46, _47, _48, _49, _50, _51, _52, _53, _54, _55, _56,    \
                  _57, _58, _59, _60, _61, _62, _63, _64, N, ...)                                              \
    N
// The elements push the descending numbers to the right, so the one landing in place 65 equals the
// element count. For a, b, c the places 1 to 3 are taken, 64 sits in place 4, and place 65 holds
// 3. A parenthesised pair such as (fakeIp, "fake-ip") counts as one element, because commas inside
// parentheses do not separate macro arguments. An empty list still counts as 1, and with 65
// elements the last element itself would be returned instead of a number.
#define TS_NARGS(...)                                                                                          \
    TS_EXPAND(TS_NARGS_(__VA_ARGS__, 64, 63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47,   \
                        46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, \
                        24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1))

// End of the chain: one element and no rest. Calls are joined by spaces alone, so m must supply
// any comma or semicolon its output needs.
#define TS_FE_1(m, d, x) m(d, x)
// Each length needs its own macro because the preprocessor does not expand a macro again inside
// its own expansion. For the same reason m cannot itself use TS_FOR_EACH. TS_EXPAND forces another
// scan, which splits __VA_ARGS__ into separate arguments on preprocessors that pass it on as one.
#define TS_FE_2(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_1(m, d, __VA_ARGS__))
// For a, b, c this gives m(d, a) and leaves b, c to TS_FE_2, which gives m(d, b) and leaves c to
// TS_FE_1. Source order is therefore kept.
#define TS_FE_3(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_2(m, d, __VA_ARGS__))
#define TS_FE_4(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_3(m, d, __VA_ARGS__))
#define TS_FE_5(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_4(m, d, __VA_ARGS__))
#define TS_FE_6(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_5(m, d, __VA_ARGS__))
#define TS_FE_7(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_6(m, d, __VA_ARGS__))
#define TS_FE_8(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_7(m, d, __VA_ARGS__))
#define TS_FE_9(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_8(m, d, __VA_ARGS__))
#define TS_FE_10(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_9(m, d, __VA_ARGS__))
#define TS_FE_11(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_10(m, d, __VA_ARGS__))
#define TS_FE_12(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_11(m, d, __VA_ARGS__))
#define TS_FE_13(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_12(m, d, __VA_ARGS__))
#define TS_FE_14(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_13(m, d, __VA_ARGS__))
#define TS_FE_15(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_14(m, d, __VA_ARGS__))
#define TS_FE_16(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_15(m, d, __VA_ARGS__))
#define TS_FE_17(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_16(m, d, __VA_ARGS__))
#define TS_FE_18(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_17(m, d, __VA_ARGS__))
#define TS_FE_19(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_18(m, d, __VA_ARGS__))
#define TS_FE_20(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_19(m, d, __VA_ARGS__))
#define TS_FE_21(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_20(m, d, __VA_ARGS__))
#define TS_FE_22(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_21(m, d, __VA_ARGS__))
#define TS_FE_23(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_22(m, d, __VA_ARGS__))
#define TS_FE_24(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_23(m, d, __VA_ARGS__))
#define TS_FE_25(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_24(m, d, __VA_ARGS__))
#define TS_FE_26(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_25(m, d, __VA_ARGS__))
#define TS_FE_27(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_26(m, d, __VA_ARGS__))
#define TS_FE_28(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_27(m, d, __VA_ARGS__))
#define TS_FE_29(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_28(m, d, __VA_ARGS__))
#define TS_FE_30(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_29(m, d, __VA_ARGS__))
#define TS_FE_31(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_30(m, d, __VA_ARGS__))
#define TS_FE_32(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_31(m, d, __VA_ARGS__))
#define TS_FE_33(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_32(m, d, __VA_ARGS__))
#define TS_FE_34(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_33(m, d, __VA_ARGS__))
#define TS_FE_35(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_34(m, d, __VA_ARGS__))
#define TS_FE_36(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_35(m, d, __VA_ARGS__))
#define TS_FE_37(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_36(m, d, __VA_ARGS__))
#define TS_FE_38(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_37(m, d, __VA_ARGS__))
#define TS_FE_39(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_38(m, d, __VA_ARGS__))
#define TS_FE_40(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_39(m, d, __VA_ARGS__))
#define TS_FE_41(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_40(m, d, __VA_ARGS__))
#define TS_FE_42(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_41(m, d, __VA_ARGS__))
#define TS_FE_43(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_42(m, d, __VA_ARGS__))
#define TS_FE_44(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_43(m, d, __VA_ARGS__))
#define TS_FE_45(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_44(m, d, __VA_ARGS__))
#define TS_FE_46(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_45(m, d, __VA_ARGS__))
#define TS_FE_47(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_46(m, d, __VA_ARGS__))
#define TS_FE_48(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_47(m, d, __VA_ARGS__))
#define TS_FE_49(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_48(m, d, __VA_ARGS__))
#define TS_FE_50(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_49(m, d, __VA_ARGS__))
#define TS_FE_51(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_50(m, d, __VA_ARGS__))
#define TS_FE_52(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_51(m, d, __VA_ARGS__))
#define TS_FE_53(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_52(m, d, __VA_ARGS__))
#define TS_FE_54(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_53(m, d, __VA_ARGS__))
#define TS_FE_55(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_54(m, d, __VA_ARGS__))
#define TS_FE_56(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_55(m, d, __VA_ARGS__))
#define TS_FE_57(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_56(m, d, __VA_ARGS__))
#define TS_FE_58(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_57(m, d, __VA_ARGS__))
#define TS_FE_59(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_58(m, d, __VA_ARGS__))
#define TS_FE_60(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_59(m, d, __VA_ARGS__))
#define TS_FE_61(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_60(m, d, __VA_ARGS__))
#define TS_FE_62(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_61(m, d, __VA_ARGS__))
#define TS_FE_63(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_62(m, d, __VA_ARGS__))
// Top of the chain, matching the 64 places of TS_NARGS_.
#define TS_FE_64(m, d, x, ...) m(d, x) TS_EXPAND(TS_FE_63(m, d, __VA_ARGS__))

// TS_FOR_EACH(m, d, a, b, c) expands to m(d, a) m(d, b) m(d, c).
#define TS_FOR_EACH(m, d, ...) TS_EXPAND(TS_CAT(TS_FE_, TS_NARGS(__VA_ARGS__))(m, d, __VA_ARGS__))
