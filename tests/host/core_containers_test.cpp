/*
 * Checks the growable array, the linked list, the stack, the hash table and the capacity growth
 * rule through their public calls alone. Elements and Texts copy a container into a standard
 * vector, so one comparison covers count, order and values, and the two comparison functions serve
 * the sort test. A bad index or a pop from an empty stack ends the process with exit code 1, so
 * those cases run as death tests in a child process and leave the parent's objects as they were.
 * The tests share no state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/checksum.h"
#include "core/containers.h"

namespace {

// Uses range iteration instead of Count and Get, so the comparisons cover the container's begin
// and end too.
template <typename T>
std::vector<T> Elements(const Vector<T>& v) {
    std::vector<T> out;
    for (const T& e : v) out.push_back(e);
    return out;
}

std::vector<std::string> Texts(const Array& v) {
    std::vector<std::string> out;
    for (const String& e : v) out.emplace_back(e.CStr());
    return out;
}

// Sort passes the addresses of element pointers, hence the double dereference. Subtracting y from
// x could overflow for operands far apart; the two comparisons give -1, 0 or 1, as 5 against -3
// gives 1 - 0 = 1.
int CompareInts(const void* a, const void* b) {
    int x = **static_cast<const int* const*>(a);
    int y = **static_cast<const int* const*>(b);
    return (x > y) - (x < y);
}

// Takes the same double indirection as CompareInts; the true asks for a comparison without regard
// to case.
int CompareStringsIgnoringCase(const void* a, const void* b) {
    return (*static_cast<const String* const*>(a))
        ->Compare((*static_cast<const String* const*>(b))->CStr(), true);
}

TEST(GrowCapacity, SixThenHalfAgainThen2048AtATime) {
    // Up to 4 the next capacity is 6. After that it is 3c / 2 rounded down, as 9 gives 27 / 2 =
    // 13, while the slots, at four bytes each, stay within 8,192 bytes: 1365 gives 2047 slots or
    // 8,188 bytes. Beyond that 2,048 is added, so 1366 gives 3414.
    struct Case {
        int32_t capacity, next;
    } cases[] = {
        {0, 6},       {4, 6},       {5, 7},  // 3c = 15 is no longer below 14
        {6, 9},       {9, 13},      {1365, 2047},
        {1366, 3414},  // 2,049 slots would take 8,196 bytes
        {1599, 3647}, {5000, 7048},
    };
    for (const Case& c : cases) EXPECT_EQ(GrowCapacity(c.capacity), c.next) << c.capacity;
}

TEST(Vector, AppendInsertRemoveSetAndIterate) {
    Vector<int> v;
    EXPECT_TRUE(v.IsEmpty());
    for (int i = 1; i <= 20; ++i) v.Append(i * 10);  // grows several times
    ASSERT_EQ(v.Count(), 20);
    EXPECT_EQ(v.Get(0), 10);
    EXPECT_EQ(v.Last(), 200);

    v.Insert(0, 5);
    // Positions count the shifts already made: the vector now starts 5, 10, 20, so 15 lands
    // between 10 and 20.
    v.Insert(2, 15);
    // Inserting at Count is allowed and works as an append.
    v.Insert(v.Count(), 999);
    v.RemoveAt(5);  // 40
    v.Set(1, 11);
    v[3] = 33;
    std::vector<int> expected = {5, 11, 15, 33, 30, 50};
    for (int i = 6; i <= 20; ++i) expected.push_back(i * 10);
    expected.push_back(999);
    EXPECT_EQ(Elements(v), expected);

    v.Clear();
    EXPECT_EQ(v.Count(), 0);
    v.Append(1);
    EXPECT_EQ(Elements(v), std::vector<int>{1});
}

TEST(Vector, CopiesAreIndependentAndMovesTakeTheElements) {
    Array a;
    a.Append(String("one"));
    a.Append("two");
    Array copy(a);
    // Get returns a reference into the copy's storage, so this write would show up in a if the two
    // shared elements.
    copy.Get(0) = "changed";
    copy.Append("three");
    EXPECT_EQ(Texts(a), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(Texts(copy), (std::vector<std::string>{"changed", "two", "three"}));

    Array moved(std::move(copy));
    EXPECT_EQ(moved.Count(), 3);
    a = moved;
    EXPECT_EQ(Texts(a), Texts(moved));
    // An element appended from the same Vector survives the growth it causes.
    for (int i = 0; i < 10; ++i) a.Append(a.Get(0));
    EXPECT_STREQ(a.Last().CStr(), "changed");
}

TEST(Vector, SortsThroughTheElementPointers) {
    Vector<int> v;
    for (int x : {5, -3, 9, 0, 5, 2}) v.Append(x);
    v.Sort(CompareInts);
    EXPECT_EQ(Elements(v), (std::vector<int>{-3, 0, 2, 5, 5, 9}));

    Array names;
    for (const char* n : {"delta", "Alpha", "charlie", "Bravo"}) names.Append(n);
    names.Sort(CompareStringsIgnoringCase);
    EXPECT_EQ(Texts(names), (std::vector<std::string>{"Alpha", "Bravo", "charlie", "delta"}));
}

TEST(Vector, IndexOutsideTheElementsIsFatal) {
    // Each death test builds its own array of five, so 4 is the last index and 5 the first one
    // refused. The expected texts are regular expressions, hence the escaped brackets.
    auto five = [] {
        Array a;
        for (int i = 0; i < 5; ++i) a.Append("x");
        return a;
    };
    EXPECT_EXIT(five().Get(5), ::testing::ExitedWithCode(1),
                "FATAL ERROR: Vector<String>\\[5\\]\r\nmax_index = 4");
    EXPECT_EXIT(five().Get(-1), ::testing::ExitedWithCode(1),
                "Vector<String>\\[-1\\]\r\nmax_index = 4");
    EXPECT_EXIT(five().Set(7, "y"), ::testing::ExitedWithCode(1),
                "Vector<String>\\[7\\]\r\nmax_index = 4");
    EXPECT_EXIT(five().RemoveAt(5), ::testing::ExitedWithCode(1), "Vector<String>\\[5\\]");
    // Insert accepts one position more than Get, namely Count itself, so 6 is the first one
    // refused here.
    EXPECT_EXIT(five().Insert(6, "y"), ::testing::ExitedWithCode(1), "Vector<String>\\[6\\]");
    EXPECT_EXIT(Vector<int>().Get(0), ::testing::ExitedWithCode(1),
                "Vector<int>\\[0\\]\r\nmax_index = -1");
    // On an empty vector the last index is 0 - 1 = -1, and that is the index reported.
    EXPECT_EXIT(Vector<int>().Last(), ::testing::ExitedWithCode(1), "Vector<int>\\[-1\\]");
}

TEST(List, KeepsOrderBothWaysThroughInsertsAndRemovals) {
    List<int> list;
    list.Append(2);
    list.Append(3);
    list.Prepend(1);
    list.Append(4);
    // Follows the next links, as backward follows the previous links. An insert or removal that
    // mends only one direction makes the two results disagree.
    auto forward = [&] {
        std::vector<int> out;
        for (auto* n = list.First(); n; n = n->next) out.push_back(n->value);
        return out;
    };
    auto backward = [&] {
        std::vector<int> out;
        for (auto* n = list.LastNode(); n; n = n->previous) out.push_back(n->value);
        return out;
    };
    EXPECT_EQ(forward(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(backward(), (std::vector<int>{4, 3, 2, 1}));
    EXPECT_EQ(list.Count(), 4);

    // Takes out 2, then 1, then 4, so a middle node, the head and the tail are each unlinked and 3
    // remains as both ends.
    list.Remove(list.First()->next);  // middle
    list.Remove(list.First());
    list.Remove(list.LastNode());
    EXPECT_EQ(forward(), std::vector<int>{3});
    EXPECT_EQ(backward(), std::vector<int>{3});
    EXPECT_EQ(list.Count(), 1);

    // The copy must own its nodes, since the source is cleared before the copy is read.
    List<int> copy(list);
    list.Clear();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(list.LastNode(), nullptr);
    ASSERT_EQ(copy.Count(), 1);
    EXPECT_EQ(copy.First()->value, 3);
}

TEST(Stack, LastInFirstOutAndEmptyPopIsFatal) {
    Stack<String> s;
    s.Push("a");
    s.Push("b");
    s.Push("c");
    EXPECT_STREQ(s.Top().CStr(), "c");
    EXPECT_STREQ(s.Pop().CStr(), "c");
    s.Push("d");
    EXPECT_STREQ(s.Pop().CStr(), "d");
    EXPECT_STREQ(s.Pop().CStr(), "b");
    EXPECT_STREQ(s.Pop().CStr(), "a");
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EXIT(s.Pop(), ::testing::ExitedWithCode(1), "FATAL ERROR: Stack<String>::pop");
    EXPECT_EXIT(Stack<int>().Pop(), ::testing::ExitedWithCode(1), "Stack<int>::pop");
    // Top on an empty stack reports the same pop text as Pop, and uint32_t appears in it as
    // unsigned long.
    EXPECT_EXIT(Stack<uint32_t>().Top(), ::testing::ExitedWithCode(1), "Stack<unsigned long>::pop");
}

TEST(HashTable, ChainsForNEntries) {
    // The counts equal (n + 1) * 5 / 4 rounded down, and at least 1: 10 gives 55 / 4 = 13, and -1
    // gives 0, raised to 1.
    struct Case {
        int32_t expected, chains;
    } cases[] = {{0, 1}, {-1, 1}, {1, 2}, {3, 5}, {10, 13}, {40, 51}, {1000, 1251}};
    for (const Case& c : cases) {
        EXPECT_EQ((HashTable<String, int>(c.expected).ChainCount()), c.chains) << c.expected;
    }
}

TEST(HashTable, FindsInsertsAndReplaces) {
    HashTable<String, int> table(4);
    // Read through a plain pointer, the last literal ends at its zero byte, so it becomes the key
    // "a" with value 7. The insert after the loop passes length 3 and makes a separate ninth key.
    const char* keys[] = {"alpha", "Alpha", "beta", "gamma", "", "delta", "epsilon", "a\0b"};
    for (int i = 0; i < 8; ++i) table.Insert(String(keys[i]), i);
    table.Insert(String("a\0b", 3), 100);  // keys may hold zero bytes
    EXPECT_EQ(table.Count(), 9);
    for (int i = 0; i < 8; ++i) {
        const int* value = table.Find(String(keys[i]));
        ASSERT_NE(value, nullptr) << keys[i];
        EXPECT_EQ(*value, i) << keys[i];
    }
    EXPECT_EQ(*table.Find(String("a\0b", 3)), 100);
    EXPECT_EQ(table.Find(String("ALPHA")), nullptr);  // keys compare by their bytes
    EXPECT_FALSE(table.Contains(String("zeta")));

    table.Insert(String("beta"), 42);
    EXPECT_EQ(table.Count(), 9);
    EXPECT_EQ(*table.Find(String("beta")), 42);

    table.Clear();
    EXPECT_EQ(table.Count(), 0);
    EXPECT_FALSE(table.Contains(String("alpha")));
    // A table made for 4 entries has 25 / 4 = 6 chains, and neither nine entries nor Clear changes
    // that.
    EXPECT_EQ(table.ChainCount(), 6);
}

TEST(HashTable, StringKeysGoToTheChainOfTheirChecksum) {
    // Iteration runs chain by chain, each chain in insertion order, so the
    // order shows where each key was placed.
    HashTable<String, int> table(6);  // 8 chains
    std::vector<std::pair<uint32_t, std::string>> expected;
    for (int i = 0; i < 24; ++i) {
        std::string key = "key" + std::to_string(i * 7);
        table.Insert(String(key.c_str()), i);
        expected.emplace_back(BlockChecksum(key.data(), static_cast<int32_t>(key.size())) % 8u,
                              key);
    }
    // The sort must be stable and look at the chain number alone, or keys of one chain would lose
    // their insertion order.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> order;
    table.ForEach([&](const String& key, int) { order.emplace_back(key.CStr()); });
    ASSERT_EQ(order.size(), expected.size());
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], expected[i].second) << i;
}

TEST(HashTable, WholeNumberKeys) {
    HashTable<int, int> table(40);
    // The keys run from -150 to 147 in steps of 3, so negative keys need a valid chain too, and 1
    // is no key. With 100 entries in 51 chains some keys must share a chain.
    for (int i = -50; i < 50; ++i) table.Insert(i * 3, i);
    EXPECT_EQ(table.Count(), 100);
    for (int i = -50; i < 50; ++i) {
        ASSERT_NE(table.Find(i * 3), nullptr);
        EXPECT_EQ(*table.Find(i * 3), i);
    }
    EXPECT_EQ(table.Find(1), nullptr);
    const HashTable<int, int>& constant = table;
    EXPECT_TRUE(constant.Contains(-150));
}

}  // namespace
