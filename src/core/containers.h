// The containers of the core library: Vector (an array of owned element
// pointers with checked access), Array (of String), List (doubly linked),
// Stack (on a List), Bucket and HashTable (a Vector of List<Bucket> chains).
// Broken access ends the program with the library's own texts.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include "core/fatal.h"
#include "core/memory.h"
#include "core/string.h"

// The element type's name shown in the fatal texts.
template <typename T>
struct TypeName {
    static const char* Get() { return "T"; }
};
#define VELT_TYPE_NAME(type, name)                  \
    template <>                                     \
    struct TypeName<type> {                         \
        static const char* Get() { return name; }   \
    }
VELT_TYPE_NAME(String, "String");
VELT_TYPE_NAME(int, "int");
VELT_TYPE_NAME(uint32_t, "unsigned long");
VELT_TYPE_NAME(bool, "bool");

// Growth of a dynamic array of capacity c: to 6 when 3c is below 14, else to
// 3c/2, but by 2,048 slots at most once 3c/2 four-byte slots pass 8,192 bytes.
inline int32_t GrowCapacity(int32_t c) {
    int64_t triple = 3 * static_cast<int64_t>(c);
    if (triple < 14) return 6;
    int64_t next = triple / 2;
    if (next * 4 > 8192) return c + 2048;
    return static_cast<int32_t>(next);
}

// The slot array of a full Vector reallocated to the next capacity, which is
// stored in `capacity`. One copy for every element type.
void* GrowSlotArray(void* slots, int32_t& capacity);

template <typename T>
class Vector {
public:
    Vector() = default;
    Vector(const Vector& other) { CopyFrom(other); }
    Vector(Vector&& other) noexcept
        : slots_(other.slots_), count_(other.count_), capacity_(other.capacity_) {
        other.slots_ = nullptr;
        other.count_ = other.capacity_ = 0;
    }
    Vector& operator=(const Vector& other) {
        if (this != &other) {
            Clear();
            CopyFrom(other);
        }
        return *this;
    }
    Vector& operator=(Vector&& other) noexcept {
        if (this != &other) {
            Clear();
            MemFree(slots_);
            slots_ = other.slots_;
            count_ = other.count_;
            capacity_ = other.capacity_;
            other.slots_ = nullptr;
            other.count_ = other.capacity_ = 0;
        }
        return *this;
    }
    ~Vector() {
        Clear();
        MemFree(slots_);
    }

    int32_t Count() const { return count_; }
    bool IsEmpty() const { return count_ == 0; }

    T& Append(const T& value) { return *AppendSlot(new T(value)); }
    T& Append(T&& value) { return *AppendSlot(new T(std::move(value))); }
    // index 0 to count; anything else is a broken index.
    T& Insert(int32_t index, const T& value) {
        if (index < 0 || index > count_) IndexError(index);
        T* element = AppendSlot(new T(value));
        for (int32_t i = count_ - 1; i > index; --i) slots_[i] = slots_[i - 1];
        slots_[index] = element;
        return *element;
    }
    void RemoveAt(int32_t index) {
        Check(index);
        delete slots_[index];
        for (int32_t i = index; i + 1 < count_; ++i) slots_[i] = slots_[i + 1];
        --count_;
    }
    void Clear() {
        for (int32_t i = 0; i < count_; ++i) delete slots_[i];
        count_ = 0;
    }

    T& Get(int32_t index) {
        Check(index);
        return *slots_[index];
    }
    const T& Get(int32_t index) const {
        Check(index);
        return *slots_[index];
    }
    void Set(int32_t index, const T& value) { Get(index) = value; }
    T& operator[](int32_t index) { return Get(index); }
    const T& operator[](int32_t index) const { return Get(index); }
    T& Last() { return Get(count_ - 1); }

    // Sorts with the C library's quicksort over the element pointers;
    // `compare` receives two `const T* const*`.
    void Sort(int (*compare)(const void*, const void*)) {
        if (count_ > 1) std::qsort(slots_, static_cast<size_t>(count_), sizeof(T*), compare);
    }

    // Range-for over the elements, first to last.
    class Iterator {
    public:
        explicit Iterator(T** slot) : slot_(slot) {}
        T& operator*() const { return **slot_; }
        Iterator& operator++() {
            ++slot_;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return slot_ != other.slot_; }

    private:
        T** slot_;
    };
    Iterator begin() const { return Iterator(slots_); }
    Iterator end() const { return Iterator(slots_ + count_); }

private:
    void Check(int32_t index) const {
        if (index < 0 || index >= count_) IndexError(index);
    }
    [[noreturn]] void IndexError(int32_t index) const {
        FatalErrorFormat("Vector<%s>[%d]\r\nmax_index = %d", TypeName<T>::Get(),
                         static_cast<int>(index), static_cast<int>(count_ - 1));
    }
    T* AppendSlot(T* element) {
        if (count_ == capacity_) slots_ = static_cast<T**>(GrowSlotArray(slots_, capacity_));
        slots_[count_++] = element;
        return element;
    }
    void CopyFrom(const Vector& other) {
        for (int32_t i = 0; i < other.count_; ++i) Append(*other.slots_[i]);
    }

    T** slots_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

// An array of owned String objects.
using Array = Vector<String>;

template <typename T>
class List {
public:
    struct Node {
        T value;
        Node* previous;
        Node* next;
    };

    List() = default;
    List(const List& other) {
        for (Node* n = other.first_; n; n = n->next) Append(n->value);
    }
    List& operator=(const List& other) {
        if (this != &other) {
            Clear();
            for (Node* n = other.first_; n; n = n->next) Append(n->value);
        }
        return *this;
    }
    ~List() { Clear(); }

    int32_t Count() const { return count_; }
    bool IsEmpty() const { return count_ == 0; }
    Node* First() const { return first_; }
    Node* LastNode() const { return last_; }

    T& Append(const T& value) {
        Node* node = new Node{value, last_, nullptr};
        (last_ ? last_->next : first_) = node;
        last_ = node;
        ++count_;
        return node->value;
    }
    T& Prepend(const T& value) {
        Node* node = new Node{value, nullptr, first_};
        (first_ ? first_->previous : last_) = node;
        first_ = node;
        ++count_;
        return node->value;
    }
    void Remove(Node* node) {
        (node->previous ? node->previous->next : first_) = node->next;
        (node->next ? node->next->previous : last_) = node->previous;
        delete node;
        --count_;
    }
    void Clear() {
        while (first_) Remove(first_);
    }

private:
    Node* first_ = nullptr;
    Node* last_ = nullptr;
    int32_t count_ = 0;
};

template <typename T>
class Stack {
public:
    void Push(const T& value) { list_.Append(value); }
    // Popping an empty stack is a broken invariant of the caller.
    T Pop() {
        if (list_.IsEmpty()) FatalErrorFormat("Stack<%s>::pop", TypeName<T>::Get());
        T value = list_.LastNode()->value;
        list_.Remove(list_.LastNode());
        return value;
    }
    const T& Top() const {
        if (list_.IsEmpty()) FatalErrorFormat("Stack<%s>::pop", TypeName<T>::Get());
        return list_.LastNode()->value;
    }
    int32_t Count() const { return list_.Count(); }
    bool IsEmpty() const { return list_.IsEmpty(); }
    void Clear() { list_.Clear(); }

private:
    List<T> list_;
};

template <typename K, typename V>
struct Bucket {
    K key;
    V value;
};

// Keys hash by their own value; String keys by the block checksum.
inline uint32_t HashKey(const String& key) { return key.Hash(); }
inline uint32_t HashKey(int key) { return static_cast<uint32_t>(key); }
inline uint32_t HashKey(uint32_t key) { return key; }
inline bool KeysEqual(const String& a, const String& b) { return a.Equals(b); }
template <typename K>
inline bool KeysEqual(const K& a, const K& b) {
    return a == b;
}

template <typename K, typename V>
class HashTable {
public:
    // A table meant for n entries gets (n + 1) x 1.25 chains.
    explicit HashTable(int32_t expected) {
        int32_t chains = static_cast<int32_t>((expected + 1) * 1.25);
        if (chains < 1) chains = 1;
        for (int32_t i = 0; i < chains; ++i) chains_.Append(List<Bucket<K, V>>());
    }

    int32_t ChainCount() const { return chains_.Count(); }
    int32_t Count() const { return count_; }

    // Inserts or replaces the value of `key`.
    V& Insert(const K& key, const V& value) {
        if (V* existing = Find(key)) {
            *existing = value;
            return *existing;
        }
        ++count_;
        return ChainOf(key).Append(Bucket<K, V>{key, value}).value;
    }
    V* Find(const K& key) {
        for (auto* n = ChainOf(key).First(); n; n = n->next) {
            if (KeysEqual(n->value.key, key)) return &n->value.value;
        }
        return nullptr;
    }
    const V* Find(const K& key) const { return const_cast<HashTable*>(this)->Find(key); }
    bool Contains(const K& key) const { return Find(key) != nullptr; }
    void Clear() {
        for (auto& chain : chains_) chain.Clear();
        count_ = 0;
    }
    // Calls visit(key, value) for every entry, chain by chain.
    template <typename F>
    void ForEach(F visit) const {
        for (auto& chain : chains_) {
            for (auto* n = chain.First(); n; n = n->next) visit(n->value.key, n->value.value);
        }
    }

private:
    List<Bucket<K, V>>& ChainOf(const K& key) {
        return chains_.Get(static_cast<int32_t>(HashKey(key) % static_cast<uint32_t>(chains_.Count())));
    }

    Vector<List<Bucket<K, V>>> chains_;
    int32_t count_ = 0;
};
