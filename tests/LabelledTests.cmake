# labelled_tests(TARGET [LABELS label filter...] [PROPERTIES name value...]):
# the GoogleTest cases of TARGET as tests, each case matched by a filter
# (GoogleTest's --gtest_filter patterns, separated by ":") carrying the
# label before it. A preset leaves labelled tests out by label. Every filter
# must match other cases than the others, since each case becomes one test.
#
# The labels, and why each exists:
#   no-sanitizers     the case cannot run under AddressSanitizer and
#                     UndefinedBehaviorSanitizer (the asan preset); the
#                     reason stands where the label is given.
#   gcc-lambda-names  the case expects call sites that name lambdas as GCC
#                     does ({lambda()#1}), which clang++ spells otherwise
#                     (the clang preset).
function(labelled_tests target)
    cmake_parse_arguments(PARSE_ARGV 1 L "" "" "LABELS;PROPERTIES")
    list(LENGTH L_LABELS count)
    math(EXPR odd "${count} % 2")
    if(odd)
        message(FATAL_ERROR "labelled_tests(${target}): LABELS takes pairs of label and filter")
    endif()
    set(labelled)
    while(L_LABELS)
        list(POP_FRONT L_LABELS label filter)
        gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST TEST_FILTER "${filter}"
                             PROPERTIES ${L_PROPERTIES} LABELS ${label})
        list(APPEND labelled "${filter}")
    endwhile()
    set(rest)
    if(labelled)
        list(JOIN labelled ":" labelled)
        set(rest TEST_FILTER "-${labelled}")
    endif()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST ${rest} PROPERTIES ${L_PROPERTIES})
endfunction()
