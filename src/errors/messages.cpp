/*
 * Expands the message list into the objects themselves and into an array of their addresses, so
 * that FinalizeResourceStrings reaches each text that LoadResString has filled in.
 */
#include "errors/messages.hpp"

namespace rtl {

#define RTL_DEFINE_MESSAGE(Id, Text) ResourceString Id{#Id, Text, AnsiString(), false};
RTL_MESSAGES(RTL_DEFINE_MESSAGE)
#undef RTL_DEFINE_MESSAGE

namespace {

#define RTL_LIST_MESSAGE(Id, Text) &Id,
ResourceString* const AllMessages[] = {RTL_MESSAGES(RTL_LIST_MESSAGE)};
#undef RTL_LIST_MESSAGE

} // namespace

const AnsiString& LoadResString(ResourceString& r) {
    if (!r.Loaded) {
        r.CurrentText = AnsiString(r.DefaultText);
        r.Loaded = true;
    }
    return r.CurrentText;
}

void FinalizeResourceStrings() {
    for (ResourceString* r : AllMessages) {
        r->CurrentText.clear();
        // Without this reset a later LoadResString would return the emptied text instead of
        // copying the default again.
        r->Loaded = false;
    }
}

} // namespace rtl
