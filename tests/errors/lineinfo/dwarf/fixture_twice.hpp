/*
 * Probes from inside a header's template, then doubles the value.
 */
#pragma once

#include "fixture_probe.hpp"

template <class T> [[gnu::noinline]] T Twice(T v) {
    // The literal name fits only T = int.
    Probe("template", "Twice<int>", __LINE__, __FILE__);
    asm volatile("");
    return v + v;
}
