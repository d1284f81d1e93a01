// ZVLua::ZVMapMaker: the script API's "Map", an ordered list of view-map
// lines over one owned ViewMap (support/viewmap.h).
//
// Everything a mapping means (wildcards, later lines overriding earlier
// ones, joining, translating) is the view map's; this class only reads map
// texts into lines, prints lines as texts and says which direction reaches
// the view map.  Lines are reported in the view map's own order, which is
// its canonical form once it has settled the lines added since the last
// question.  Register puts the usertype "Map" into the table at an index
// (the script API's table ZV).

#pragma once

#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>

class ViewMap;

namespace ZVLua
{

class ZVMapMaker
{
public:
    ZVMapMaker();
    // A new view map holding every line of other (left, right, type as
    // other reports them), in order.
    ZVMapMaker(const ZVMapMaker &other);
    ZVMapMaker(ZVMapMaker &&other) noexcept;
    ZVMapMaker &operator=(const ZVMapMaker &) = delete;
    ~ZVMapMaker();

    // One line text: left and right side split at the first unquoted
    // space, the prefix ("-", "+", "&") taken from the left side.
    void Insert(const std::string &line);
    // Left and right texts, a prefix on either (the right one decides).
    void Insert(const std::string &left, const std::string &right);
    void Clear();
    int Count();
    bool IsEmpty();
    // False when the path is not mapped; leftToRight false: right to left.
    bool Translate(const std::string &path, std::string &out, bool leftToRight);
    bool Includes(const std::string &path);
    void Reverse();
    // first's and second's view maps joined, both taken left to right.
    static ZVMapMaker Join(ZVMapMaker first, ZVMapMaker second);

    // The lines as map text, in line order.
    std::vector<std::string> Lhs();
    std::vector<std::string> Rhs();
    std::vector<std::string> ToArray();

    ViewMap *Map() { return map.get(); }

    // The usertype "Map" stored in the table at index.
    static void Register(lua_State *L, int index);

private:
    explicit ZVMapMaker(ViewMap *adopted);

    std::unique_ptr<ViewMap> map;
};

} // namespace ZVLua
