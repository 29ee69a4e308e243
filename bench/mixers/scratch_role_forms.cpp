// Scratch: forms of complement_product's levels by the role of each site,
// timed as passes against the plain pass on the recorded passes, and checked
// bit for bit and by their general-level counts. Not part of the program.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mixers/mixers.h"
#include "mixers/mixers_internal.h"
#include "numeric/numeric.h"
#include "plain_complement_product.h"
#include "plain_ratio_pass.h"
#include "scratch_role_levels.h"

namespace {

using u64 = std::uint64_t;
using namespace scratch_role;

constexpr u64 kOnes = ~u64{0};
constexpr std::uint64_t kPasses = 100000;
constexpr WordBlock kStart{{1, 2, kOnes, kOnes}};

// Observer type given to settle in place of cpl::Unobserved when levels are to be counted. The
// count is one static shared by every form, so it has to be zeroed before each product, as
// count_levels does.
struct Count {
  static inline long n = 0;
  static void general(int) { ++n; }
};

// Site probabilities of a general pair on the recorded passes, by level and
// own role (averaged over parents).
constexpr double site_p(int L, int R) {
  // R is 1 for the high part, 2 for the sum and 3 for the low part. At level 5 a sum part is
  // general with chance 0.72 and a low part with 0.07; down to level 3 one figure serves all
  // roles.
  if (L <= 3) return 0.98;
  if (L == 4) return R == 1 ? 0.90 : R == 2 ? 0.985 : 0.62;
  if (L == 5) return R == 1 ? 0.38 : R == 2 ? 0.72 : 0.07;
  if (L == 6) return R == 1 ? 0.09 : R == 2 ? 0.26 : 0.0;
  return 0.0;
}

// The same by parent role too, where the parent's role is known (0: not).
constexpr double site_pp(int L, int R, int P) {
  // Rows go by the parent's role, columns by the pair's own. A level 5 high part has 0.38 in
  // site_p, but .289 here under a high parent and .627 under a sum parent.
  constexpr double t4[3][3] = {{.959, .997, .716}, {.991, .999, .625}, {.743, .960, .490}};
  constexpr double t5[3][3] = {{.289, .688, .060}, {.627, .879, .091}, {.227, .609, .070}};
  constexpr double t6[3][3] = {{.069, .192, 0}, {.105, .316, 0}, {.006, .016, 0}};
  // This has to precede the lookup: a role of 0 would index row or column -1, and levels outside 4
  // to 6 have no table.
  if (P == 0 || R == 0 || L < 4 || L > 6) return site_p(L, R);
  return (L == 4 ? t4 : L == 5 ? t5 : t6)[P - 1][R - 1];
}

// A form changes Today by hiding: a static member declared here replaces Today's of the same name
// for code that asks through the form, and whatever is not declared is inherited. Nothing is
// virtual, so the choices are fixed at compile time.
struct RoleSpec : Today {
  template <int L>
  static constexpr bool spec_role() {
    return true;
  }
  template <int L>
  static constexpr bool spec_parent() {
    return L == 5;
  }
};
struct RoleSpecP : RoleSpec {
  template <int L>
  static constexpr bool spec_parent() {
    return true;
  }
};
struct Prob : Today {
  template <int L, int R, int P>
  static constexpr double prob() {
    return site_p(L, R);
  }
};
struct RoleProb : RoleSpec {
  template <int L, int R, int P>
  static constexpr double prob() {
    return site_p(L, R);
  }
};
struct BF6h : Today {
  template <int L, int R, int P>
  static constexpr bool bf6() {
    return R == 2;
  }
};
struct BF6eh : Today {
  template <int L, int R, int P>
  static constexpr bool bf6() {
    return true;
  }
};
struct BF6ehMul : BF6eh {
  static constexpr bool kMulSelect = true;
};
// Adds to BF6eh, so bf6 stays true at every site while bf5 holds at level 5 except for low parts.
// BF5h and BF5e narrow the same base to one role each.
struct BF5eh : BF6eh {
  template <int L, int R, int P>
  static constexpr bool bf5() {
    return L == 5 && R != 3;
  }
};
struct BF5ehMul : BF5eh {
  static constexpr bool kMulSelect = true;
};
struct BF5h : BF6eh {
  template <int L, int R, int P>
  static constexpr bool bf5() {
    return L == 5 && R == 2;
  }
};
struct BF5e : BF6eh {
  template <int L, int R, int P>
  static constexpr bool bf5() {
    return L == 5 && R == 1;
  }
};
struct RoleBF6eh : RoleSpec {
  template <int L, int R, int P>
  static constexpr bool bf6() {
    return true;
  }
};
struct RoleBF5eh : RoleBF6eh {
  template <int L, int R, int P>
  static constexpr bool bf5() {
    return L == 5 && R != 3;
  }
};
struct ProbBF6eh : Prob {
  template <int L, int R, int P>
  static constexpr bool bf6() {
    return true;
  }
};

struct Role3 : Today {
  template <int L>
  static constexpr bool spec_role() {
    return L == 3;
  }
};
struct Role3Prob : Role3 {
  template <int L, int R, int P>
  static constexpr double prob() {
    return site_p(L, R);
  }
};
struct ProbSite : Today {
  template <int L, int R, int P>
  static constexpr double prob() {
    return site_pp(L, R, P);
  }
  // The lower figure also covers a sum part whose parent's role is unknown (P == 0).
  template <int L, int R, int P>
  static constexpr double prob8() {
    return (L == 5 && R == 2 && (P == 2 || P == 0)) ? 0.76 : 0.97;
  }
};
// Repeats Role3's rule instead of inheriting it: with both Role3 and ProbSite as bases, Today
// would be present twice and its members ambiguous.
struct Role3ProbSite : ProbSite {
  template <int L>
  static constexpr bool spec_role() {
    return L == 3;
  }
};
struct SumFirst : Today {
  static constexpr bool kSumFirst = true;
};
struct SumFirstProb : ProbSite {
  static constexpr bool kSumFirst = true;
};
struct SumFirstBF6 : Today {
  static constexpr bool kSumFirst = true;
  template <int L, int R, int P>
  static constexpr bool bf6() {
    return true;
  }
};
struct BF6hh : Today {
  template <int L, int R, int P>
  static constexpr bool bf6() {
    return R == 2 && P == 2;
  }
};
struct BF6hhProb : BF6hh {
  template <int L, int R, int P>
  static constexpr double prob() {
    return site_p(L, R);
  }
};
struct Bottom4L : Today {
  template <int L, int R, int P>
  static constexpr bool bottom() {
    return L >= 5 || (L == 4 && R == 3);
  }
};
// Above level 5 the answer is -1.0, which no probability can be, so those levels cannot be
// mistaken for sites with a measured figure.
struct ProbLow : Today {
  template <int L, int R, int P>
  static constexpr double prob() {
    return L >= 5 ? site_p(L, R) : -1.0;
  }
};
struct ProbBottom4L : Bottom4L {
  template <int L, int R, int P>
  static constexpr double prob() {
    return site_p(L, R);
  }
};

struct ProbLowSumFirstBF6 : ProbLow {
  static constexpr bool kSumFirst = true;
  template <int L, int R, int P>
  static constexpr bool bf6() {
    return true;
  }
};
// Hints in the majority's direction only, as [[likely]] / [[unlikely]] give.
struct Expect56 : Today {
  // Keeps only the side of one half a site falls on: a level 5 high part gives 0.9 under a sum
  // parent (.627) and 0.1 under a high one (.289).
  template <int L, int R, int P>
  static constexpr double prob() {
    return L >= 5 ? (site_pp(L, R, P) > 0.5 ? 0.9 : 0.1) : -1.0;
  }
};
struct ProbSite56 : Today {
  template <int L, int R, int P>
  static constexpr double prob() {
    return L >= 5 ? site_pp(L, R, P) : -1.0;
  }
};
// Starts at level 1 with no role and no parent. Kept out of line so that each form is timed as a
// real call.
template <class C>
[[gnu::noinline]] u64 product(u64 a, u64 b) {
  return settle<C, 1, 0, 0, cpl::Unobserved>(a, b);
}

template <class C>
long count_levels(u64 a, u64 b) {
  Count::n = 0;
  settle<C, 1, 0, 0, Count>(a, b);
  return Count::n;
}

template <class C>
[[gnu::noinline]] void pass(WordBlock& b, std::uint64_t i) {
  // The operands are read before the word is overwritten, and the next pass reads the new word, so
  // passes form a chain and cannot overlap freely.
  const quillobrantix::RatioPassOperands o = quillobrantix::ratio_pass_operands(b);
  b.w[i % 4] = product<C>(o.t, o.u);
}

PlainCallCount plain_calls;

// Pass is a template argument, so the loop calls it directly; only the single call through
// Form::run is indirect, spread over all the passes.
template <void (*Pass)(WordBlock&, std::uint64_t)>
double passes_ns() {
  WordBlock b = kStart;
  const auto start = std::chrono::steady_clock::now();
  for (std::uint64_t i = 0; i < kPasses; ++i) Pass(b, i);
  const auto end = std::chrono::steady_clock::now();
  // Using the final words in a volatile store, after the clock has stopped, keeps the compiler
  // from dropping the loop.
  volatile u64 sink = b.w[0] ^ b.w[1] ^ b.w[2] ^ b.w[3];
  (void)sink;
  return std::chrono::duration<double, std::nano>(end - start).count();
}

void plain_pass(WordBlock& b, std::uint64_t i) { plain_mix_by_ratio_pass(b, i, plain_calls); }

// A null levels marks the routine itself, which has no counting variant: it skips check and
// survives the name filter.
struct Form {
  const char* name;
  double (*run)();
  u64 (*prod)(u64, u64);
  long (*levels)(u64, u64);
};

template <class C>
Form form(const char* name) {
  return Form{name, passes_ns<pass<C>>, product<C>, count_levels<C>};
}

bool check(const Form& f, const std::vector<quillobrantix::RatioPassOperands>& ops) {
  // The fixed seed gives every form the same operands, so a reported difference can be reproduced.
  std::mt19937_64 rng(0x5EED);
  auto one = [&](u64 a, u64 b) {
    PlainCounts pc;
    const u64 want = plain_complement_product(a, b, pc);
    // The count is compared too, so a form that reaches the right product through a different
    // number of general levels fails.
    if (f.prod(a, b) != want || f.levels(a, b) != pc.general) {
      std::printf("%s: differs at %llu, %llu\n", f.name, static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b));
      return false;
    }
    return true;
  };
  for (const auto& o : ops)
    if (!one(o.t, o.u)) return false;
  // Every pair of bit lengths from 0 to 64, eight draws each: 33,800 products.
  for (int la = 0; la <= 64; ++la)
    for (int lb = 0; lb <= 64; ++lb)
      for (int k = 0; k < 8; ++k) {
        // Gives a number of exactly len bits: for 5, top is 16 and the result lies in 16 to 31.
        // Zero is handled apart because the shift would be by -1.
        auto draw = [&](int len) {
          if (len == 0) return u64{0};
          const u64 top = u64{1} << (len - 1);
          return top | (rng() & (top - 1));
        };
        if (!one(draw(la), draw(lb))) return false;
      }
  // Small operands around the border between small cases and general levels (2 and 3), alone and
  // against values near 2^64 and 2^63, where sums of halves carry.
  for (u64 a = 0; a < 40; ++a)
    for (u64 b = 0; b < 40; ++b)
      if (!one(a, b) || !one(a, kOnes - b) || !one((u64{1} << 63) + a, b)) return false;
  // Passes left as the plain pass leaves them.
  WordBlock x = kStart;
  WordBlock y = kStart;
  // Each block feeds on its own results, so a wrong product also alters the operands that follow.
  for (std::uint64_t i = 0; i < kPasses; ++i) {
    const quillobrantix::RatioPassOperands o = quillobrantix::ratio_pass_operands(x);
    x.w[i % 4] = f.prod(o.t, o.u);
    plain_pass(y, i);
  }
  return std::memcmp(&x, &y, sizeof x) == 0;
}

// Needs at least one value. Sorts its own copy; with 31 values it takes the 16th, with an even
// number the upper of the middle two.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 31;
  std::vector<quillobrantix::RatioPassOperands> ops;
  {
    WordBlock b = kStart;
    for (std::uint64_t i = 0; i < kPasses; ++i) {
      // Recorded before the pass runs, since the pass replaces one of the words the operands come
      // from.
      ops.push_back(quillobrantix::ratio_pass_operands(b));
      quillobrantix::mix_by_ratio_pass(b, i);
    }
  }
  std::vector<Form> forms = {
      Form{"routine", passes_ns<quillobrantix::mix_by_ratio_pass>,
           quillobrantix::complement_product, nullptr},
      form<Today>("today-copy"),
      form<RoleSpec>("role"),
      form<RoleSpecP>("role+parent"),
      form<Prob>("prob"),
      form<RoleProb>("role+prob"),
      form<BF6h>("bf6-h"),
      form<BF6eh>("bf6-eh"),
      form<BF6ehMul>("bf6-eh-mul"),
      form<BF5e>("bf5-e"),
      form<BF5h>("bf5-h"),
      form<BF5eh>("bf5-eh"),
      form<BF5ehMul>("bf5-eh-mul"),
      form<RoleBF6eh>("role+bf6"),
      form<RoleBF5eh>("role+bf5"),
      form<ProbBF6eh>("prob+bf6"),
      form<BF6hh>("bf6-hh"),
      form<Role3>("role3"),
      form<ProbLowSumFirstBF6>("prob-5-6+sf-bf6e"),
      form<Expect56>("expect-5-6"),
      form<ProbSite56>("probsite-5-6"),
      form<SumFirst>("sum-first"),
      form<SumFirstProb>("sum-first+probsite"),
      form<SumFirstBF6>("sum-first+bf6-e"),
      form<ProbSite>("probsite"),
      form<Role3ProbSite>("role3+probsite"),
      form<Role3Prob>("role3+prob"),
      form<BF6hhProb>("bf6-hh+prob"),
      form<Bottom4L>("below8-at-4l"),
      form<ProbLow>("prob-5-6"),
      form<ProbBottom4L>("prob+below8-4l"),
  };
  if (argc > 2) {
    // Commas around both the list and each name make whole names match: "prob" does not pick
    // "role+prob".
    const std::string keep = std::string(",") + argv[2] + ",";
    std::vector<Form> chosen;
    for (const Form& f : forms)
      if (!f.levels || std::string(f.name) == "today-copy" ||
          keep.find(std::string(",") + f.name + ",") != std::string::npos)
        chosen.push_back(f);
    forms = chosen;
  }
  for (const Form& f : forms) {
    // All forms are checked before any is timed; one failure ends the run with status 1.
    if (f.levels && !check(f, ops)) return 1;
  }
  std::printf("all forms agree with the plain recursion\n");
  std::mt19937_64 rng(0xBE7C0005);
  std::vector<std::vector<double>> ratio(forms.size()), ns(forms.size());
  std::vector<double> plain_ns;
  // The extra last index stands for the plain pass.
  std::vector<int> order(forms.size() + 1);
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int>(k);
    // A new order each round keeps a drift in machine speed from always falling on the same forms.
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<double> t(forms.size() + 1);
    for (int k : order)
      t[k] = k == static_cast<int>(forms.size()) ? passes_ns<plain_pass>() : forms[k].run();
    plain_ns.push_back(t.back() / kPasses);
    for (std::size_t k = 0; k < forms.size(); ++k) {
      // Divides by the plain time of the same round, so a slow round weighs on both sides. The
      // printed ratio is the median of these quotients, not the quotient of the printed medians.
      ratio[k].push_back(t[k] / t.back());
      ns[k].push_back(t[k] / kPasses);
    }
  }
  std::printf("plain pass %.0f ns\n", median(plain_ns));
  for (std::size_t k = 0; k < forms.size(); ++k)
    std::printf("%-14s %.3f  %.0f ns\n", forms[k].name, median(ratio[k]), median(ns[k]));
}
