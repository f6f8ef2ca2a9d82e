/*
 * Answers class tests by following Parent links up to TObject, whose null parent ends the walk,
 * and keeps instances on the run-time heap.
 */
#include "errors/objects.hpp"

#include "base/heap.hpp"

#include <cstring>

namespace rtl {

const TClass TObject::ClassInfo{"TObject", nullptr, sizeof(TObject)};

bool TClass::InheritsFrom(const TClass* other) const {
    for (const TClass* c = this; c; c = c->Parent)
        if (c == other)
            return true;
    return false;
}

void* TObject::operator new(std::size_t size) {
    void* p = GetMem(size);
    std::memset(p, 0, size);
    return p;
}

void TObject::operator delete(void* p) {
    FreeMem(p);
}

void TObject::FreeInstance() {
    // The destructor is virtual, so this destroys the derived class's fields before operator
    // delete returns the memory.
    delete this;
}

void TObject::Free() {
    BeforeDestruction();
    FreeInstance();
}

} // namespace rtl
