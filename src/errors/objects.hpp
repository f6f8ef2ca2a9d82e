#pragma once
// The root of the object model: every class knows its name and its base, so
// class tests walk that chain rather than C++ type information.

#include "../base/shortstring.hpp"

#include <cstddef>

namespace rtl {

struct TClass {
    const char* Name;
    const TClass* Parent;
    std::size_t InstanceSize;

    bool InheritsFrom(const TClass* other) const;
};

#define RTL_DECLARE_CLASS(Name)                                                                    \
  public:                                                                                          \
    static const ::rtl::TClass ClassInfo;                                                          \
    const ::rtl::TClass* ClassType() const override {                                              \
        return &ClassInfo;                                                                         \
    }

#define RTL_DEFINE_CLASS(Name, Base)                                                               \
    const ::rtl::TClass Name::ClassInfo{#Name, &Base::ClassInfo, sizeof(Name)};

class TObject {
  public:
    static const TClass ClassInfo;
    virtual const TClass* ClassType() const { return &ClassInfo; }

    // Instances come from the heap of the run-time layer, zero-filled; an
    // exhausted heap is run-time error 203.
    static void* operator new(std::size_t size);
    static void operator delete(void* p);

    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    // Destroy.
    virtual ~TObject() = default;
    // Releases the managed fields and the memory.
    virtual void FreeInstance();
    virtual void AfterConstruction() {}
    virtual void BeforeDestruction() {}

    // BeforeDestruction, then FreeInstance.
    void Free();
    bool InheritsFrom(const TClass* cls) const { return ClassType()->InheritsFrom(cls); }
    ShortString ClassName() const { return ShortString(ClassType()->Name); }
};

} // namespace rtl
