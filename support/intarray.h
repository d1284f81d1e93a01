// A growable array of 32-bit integers: entries added by growth take the
// array's fill value.  Spec::Parse keeps one counter per field in one.

#pragma once

class IntArray
{
public:
    explicit IntArray(int count = 0, int fill = 0);
    ~IntArray() { delete[] elems; }
    IntArray(const IntArray &) = delete;
    IntArray &operator=(const IntArray &) = delete;

    // Entry i, growing the array (with the fill value) to hold it.
    int &operator[](int i);
    int Count() const { return count; }

private:
    int count = 0;
    int capacity = 0;
    int *elems = nullptr;
    int fill = 0;
};
