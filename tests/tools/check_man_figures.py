#!/usr/bin/env python3
"""Checks that the generated manual pages quote the stored text's figures as
the message encoder derived them (tests/fixtures/message_run.txt): the
passes, the first pass's waits, and the totals and years worked out here in
exact integer arithmetic.

Usage: check_man_figures.py PROGRAM_PAGE PLAN_PAGE
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import run_facts  # noqa: E402 (found through the path above)


def two_digits(n):
    """n rounded half up to two significant digits, as (mantissa, exponent)
    with 10 <= mantissa <= 99: n ~ mantissa x 10^(exponent - 1)."""
    exponent = len(str(n)) - 1
    scale = 10 ** (exponent - 1)
    mantissa = (2 * n + scale) // (2 * scale)  # floor(n / scale + 1/2)
    if mantissa == 100:
        mantissa, exponent = 10, exponent + 1
    return mantissa, exponent


def about_count(n):
    if n < 100:
        return str(n)
    mantissa, exponent = two_digits(n)
    return "%d.%d\\ \\(mu\\ 10^%d" % (mantissa // 10, mantissa % 10, exponent)


def about_years(iterations):
    # 4 x 10^9 iterations a second, 365.25 days of 86400 s a year.
    years = iterations // (4 * 10**9 * 36525 * 864)
    if years < 1:
        return "less than a year"
    if years == 1:
        return "about a year"
    if years < 100:
        return "some %d years" % years
    mantissa, exponent = two_digits(years)
    return "some %d years" % (mantissa * 10 ** (exponent - 1))


def words(path):
    with open(path, encoding="utf-8") as page:
        return " ".join(page.read().split())


def main():
    program_page, plan_page = sys.argv[1:3]
    facts = run_facts.message_run()
    first = facts["first_waits"]
    expected = {
        program_page: [
            "The first pass alone waits %d and %d iterations, and all %d passes some %s: "
            "at 4\\ \\(mu\\ 10^9 iterations a second the first pass would take %s and the "
            "reduction %s." % (first[0], first[1], facts["passes"], about_count(facts["wait_total"]),
                               about_years(sum(first)), about_years(facts["wait_total"]))],
        plan_page: ["reduction pass .I p of %d and its wait;" % facts["passes"]],
    }
    failed = False
    for page, sentences in expected.items():
        text = words(page)
        for sentence in sentences:
            if sentence not in text:
                print("%s does not say: %s" % (page, sentence))
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
