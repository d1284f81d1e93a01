// The "lcurl" and "lcurl.safe" modules (see scriptcurl.h).

// The form interface scripts use is libcurl's older one.
#define CURL_DISABLE_DEPRECATION 1

#include "script/scriptcurl.h"

#include <curl/curl.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace
{

// Offers libcurl's easy and form interfaces to Lua as userdata with metatables. OpenModule
// registers the types and builds the module table; a script makes a handle, sets options through
// the options table, and EasyPerform runs the transfer while libcurl calls back into RunCallback.
// Script values a handle needs (callbacks, the form) are held as registry references, and memory
// libcurl merely points to (header lists, form parts) is kept until libcurl has let go of it. A
// flag chosen when a module is opened decides whether Fail raises libcurl's codes or returns them.
const char *const easyType = "lcurl easy";
const char *const formType = "lcurl form";
// A form holds no flag of its own, so the two modules need separate form types; easy handles store
// the flag and share one type.
const char *const safeFormType = "lcurl safe form";
const char *const errorType = "lcurl error";

// Applied to the first URL and to redirects by ApplyDefaults. The options table has no row for
// either setting, so a script cannot widen the list through setopt.
const char *const allowedProtocols = "http,https";
// Used twice, by ApplyDefaults and as the default in the maxredirs row, so that a new handle and
// one whose option was unset behave alike.
const long defaultMaxRedirects = 50;

// ---------------------------------------------------------------- errors

enum Category
{
    easyCategory,
    formCategory
};

// Indexed by Category, so the order must follow that enum. ModError compares a script's category
// argument with these same texts.
const char *const categoryNames[] = {"CURL-EASY", "CURL-FORM"};

// The whole content of an error userdata. It is plain data that owns nothing, which is why its
// metatable needs no __gc.
struct ErrorObject
{
    int category;
    int code;
};

// The easy interface's codes, by the names scripts see (E_<name>).
#define CURL_ERROR_LIST                                                                            \
    CURL_ERROR(ABORTED_BY_CALLBACK)                                                                \
    CURL_ERROR(AGAIN)                                                                              \
    CURL_ERROR(AUTH_ERROR)                                                                         \
    CURL_ERROR(BAD_CONTENT_ENCODING)                                                               \
    CURL_ERROR(BAD_DOWNLOAD_RESUME)                                                                \
    CURL_ERROR(BAD_FUNCTION_ARGUMENT)                                                              \
    CURL_ERROR(CHUNK_FAILED)                                                                       \
    CURL_ERROR(COULDNT_CONNECT)                                                                    \
    CURL_ERROR(COULDNT_RESOLVE_HOST)                                                               \
    CURL_ERROR(COULDNT_RESOLVE_PROXY)                                                              \
    CURL_ERROR(FAILED_INIT)                                                                        \
    CURL_ERROR(FILESIZE_EXCEEDED)                                                                  \
    CURL_ERROR(FILE_COULDNT_READ_FILE)                                                             \
    CURL_ERROR(FTP_ACCEPT_FAILED)                                                                  \
    CURL_ERROR(FTP_ACCEPT_TIMEOUT)                                                                 \
    CURL_ERROR(FTP_BAD_FILE_LIST)                                                                  \
    CURL_ERROR(FTP_CANT_GET_HOST)                                                                  \
    CURL_ERROR(FTP_COULDNT_RETR_FILE)                                                              \
    CURL_ERROR(FTP_COULDNT_SET_TYPE)                                                               \
    CURL_ERROR(FTP_COULDNT_USE_REST)                                                               \
    CURL_ERROR(FTP_PORT_FAILED)                                                                    \
    CURL_ERROR(FTP_PRET_FAILED)                                                                    \
    CURL_ERROR(FTP_WEIRD_227_FORMAT)                                                               \
    CURL_ERROR(FTP_WEIRD_PASS_REPLY)                                                               \
    CURL_ERROR(FTP_WEIRD_PASV_REPLY)                                                               \
    CURL_ERROR(FUNCTION_NOT_FOUND)                                                                 \
    CURL_ERROR(GOT_NOTHING)                                                                        \
    CURL_ERROR(HTTP2)                                                                              \
    CURL_ERROR(HTTP2_STREAM)                                                                       \
    CURL_ERROR(HTTP3)                                                                              \
    CURL_ERROR(HTTP_POST_ERROR)                                                                    \
    CURL_ERROR(HTTP_RETURNED_ERROR)                                                                \
    CURL_ERROR(INTERFACE_FAILED)                                                                   \
    CURL_ERROR(LDAP_CANNOT_BIND)                                                                   \
    CURL_ERROR(LDAP_SEARCH_FAILED)                                                                 \
    CURL_ERROR(LOGIN_DENIED)                                                                       \
    CURL_ERROR(NOT_BUILT_IN)                                                                       \
    CURL_ERROR(NO_CONNECTION_AVAILABLE)                                                            \
    CURL_ERROR(OK)                                                                                 \
    CURL_ERROR(OPERATION_TIMEDOUT)                                                                 \
    CURL_ERROR(OUT_OF_MEMORY)                                                                      \
    CURL_ERROR(PARTIAL_FILE)                                                                       \
    CURL_ERROR(PEER_FAILED_VERIFICATION)                                                           \
    CURL_ERROR(PROXY)                                                                              \
    CURL_ERROR(QUIC_CONNECT_ERROR)                                                                 \
    CURL_ERROR(QUOTE_ERROR)                                                                        \
    CURL_ERROR(RANGE_ERROR)                                                                        \
    CURL_ERROR(READ_ERROR)                                                                         \
    CURL_ERROR(RECURSIVE_API_CALL)                                                                 \
    CURL_ERROR(RECV_ERROR)                                                                         \
    CURL_ERROR(REMOTE_ACCESS_DENIED)                                                               \
    CURL_ERROR(REMOTE_DISK_FULL)                                                                   \
    CURL_ERROR(REMOTE_FILE_EXISTS)                                                                 \
    CURL_ERROR(REMOTE_FILE_NOT_FOUND)                                                              \
    CURL_ERROR(RTSP_CSEQ_ERROR)                                                                    \
    CURL_ERROR(RTSP_SESSION_ERROR)                                                                 \
    CURL_ERROR(SEND_ERROR)                                                                         \
    CURL_ERROR(SEND_FAIL_REWIND)                                                                   \
    CURL_ERROR(SETOPT_OPTION_SYNTAX)                                                               \
    CURL_ERROR(SSH)                                                                                \
    CURL_ERROR(SSL_CACERT_BADFILE)                                                                 \
    CURL_ERROR(SSL_CERTPROBLEM)                                                                    \
    CURL_ERROR(SSL_CIPHER)                                                                         \
    CURL_ERROR(SSL_CLIENTCERT)                                                                     \
    CURL_ERROR(SSL_CONNECT_ERROR)                                                                  \
    CURL_ERROR(SSL_CRL_BADFILE)                                                                    \
    CURL_ERROR(SSL_ENGINE_INITFAILED)                                                              \
    CURL_ERROR(SSL_ENGINE_NOTFOUND)                                                                \
    CURL_ERROR(SSL_ENGINE_SETFAILED)                                                               \
    CURL_ERROR(SSL_INVALIDCERTSTATUS)                                                              \
    CURL_ERROR(SSL_ISSUER_ERROR)                                                                   \
    CURL_ERROR(SSL_PINNEDPUBKEYNOTMATCH)                                                           \
    CURL_ERROR(SSL_SHUTDOWN_FAILED)                                                                \
    CURL_ERROR(TFTP_ILLEGAL)                                                                       \
    CURL_ERROR(TFTP_NOSUCHUSER)                                                                    \
    CURL_ERROR(TFTP_NOTFOUND)                                                                      \
    CURL_ERROR(TFTP_PERM)                                                                          \
    CURL_ERROR(TFTP_UNKNOWNID)                                                                     \
    CURL_ERROR(TOO_MANY_REDIRECTS)                                                                 \
    CURL_ERROR(UNKNOWN_OPTION)                                                                     \
    CURL_ERROR(UNRECOVERABLE_POLL)                                                                 \
    CURL_ERROR(UNSUPPORTED_PROTOCOL)                                                               \
    CURL_ERROR(UPLOAD_FAILED)                                                                      \
    CURL_ERROR(URL_MALFORMAT)                                                                      \
    CURL_ERROR(USE_SSL_FAILED)                                                                     \
    CURL_ERROR(WEIRD_SERVER_REPLY)                                                                 \
    CURL_ERROR(WRITE_ERROR)

// A code with the name scripts see for it. ErrorName searches these rows, and OpenModule makes the
// E_ constants from the easy ones.
struct CodeName
{
    int code;
    const char *name;
};

// Turns an entry of the list into a row: CURL_ERROR(READ_ERROR) becomes {CURLE_READ_ERROR,
// "READ_ERROR"}, which OpenModule later publishes as E_READ_ERROR. A name that libcurl's header
// lacks therefore fails to compile.
#define CURL_ERROR(n) {CURLE_##n, #n},
const CodeName easyNames[] = {CURL_ERROR_LIST};
#undef CURL_ERROR

// Written out by hand, since these codes have the prefix CURL_FORMADD_ and get no constants in the
// module table.
const CodeName formNames[] = {
    {CURL_FORMADD_OK, "OK"},
    {CURL_FORMADD_MEMORY, "MEMORY"},
    {CURL_FORMADD_OPTION_TWICE, "OPTION_TWICE"},
    {CURL_FORMADD_NULL, "NULL"},
    {CURL_FORMADD_UNKNOWN_OPTION, "UNKNOWN_OPTION"},
    {CURL_FORMADD_INCOMPLETE, "INCOMPLETE"},
    {CURL_FORMADD_ILLEGAL_ARRAY, "ILLEGAL_ARRAY"},
    {CURL_FORMADD_DISABLED, "DISABLED"},
};

// Looks the code up in the table of its category, because the same number means different things
// in the two. ModError accepts whatever integer a script gives, so a code without a row is
// possible and reads as "UNKNOWN".
const char *ErrorName(int category, int code)
{
    const CodeName *names = category == easyCategory ? easyNames : formNames;
    const size_t count = category == easyCategory ? std::size(easyNames) : std::size(formNames);
    for (size_t i = 0; i < count; ++i)
        if (names[i].code == code) return names[i].name;
    return "UNKNOWN";
}

const char *ErrorMessage(int category, int code)
{
    if (category == easyCategory) return curl_easy_strerror(static_cast<CURLcode>(code));
    switch (code)
    {
    case CURL_FORMADD_OK:
        return "No error";
    case CURL_FORMADD_MEMORY:
        return "Out of memory";
    case CURL_FORMADD_OPTION_TWICE:
        return "An option was given twice";
    case CURL_FORMADD_NULL:
        return "A null pointer was given";
    case CURL_FORMADD_UNKNOWN_OPTION:
        return "Unknown option";
    case CURL_FORMADD_INCOMPLETE:
        return "Some part of the form is missing";
    case CURL_FORMADD_ILLEGAL_ARRAY:
        return "Illegal array";
    default:
        return "Form support is disabled";
    }
}

void PushError(lua_State *L, int category, int code)
{
    // The new userdata stays on top of the stack, where Fail raises or returns it and ModError
    // hands it to the script.
    auto *error = static_cast<ErrorObject *>(lua_newuserdata(L, sizeof(ErrorObject)));
    *error = ErrorObject{category, code};
    luaL_setmetatable(L, errorType);
}

ErrorObject *CheckError(lua_State *L)
{
    return static_cast<ErrorObject *>(luaL_checkudata(L, 1, errorType));
}

int ErrNo(lua_State *L)
{
    lua_pushinteger(L, CheckError(L)->code);
    return 1;
}

int ErrName(lua_State *L)
{
    ErrorObject *error = CheckError(L);
    lua_pushstring(L, ErrorName(error->category, error->code));
    return 1;
}

int ErrMsg(lua_State *L)
{
    ErrorObject *error = CheckError(L);
    lua_pushstring(L, ErrorMessage(error->category, error->code));
    return 1;
}

int ErrCategory(lua_State *L)
{
    lua_pushstring(L, categoryNames[CheckError(L)->category]);
    return 1;
}

int ErrToString(lua_State *L)
{
    ErrorObject *error = CheckError(L);
    // Gives, for a timeout, "[CURL-EASY][OPERATION_TIMEDOUT] Timeout was reached (28)".
    lua_pushfstring(L, "[%s][%s] %s (%d)", categoryNames[error->category],
                    ErrorName(error->category, error->code),
                    ErrorMessage(error->category, error->code), error->code);
    return 1;
}

int ErrEq(lua_State *L)
{
    // luaL_testudata gives null for another type instead of raising, so comparing an error with
    // some other userdata is simply false. Two separate objects are equal when category and code
    // both match.
    auto *a = static_cast<ErrorObject *>(luaL_testudata(L, 1, errorType));
    auto *b = static_cast<ErrorObject *>(luaL_testudata(L, 2, errorType));
    lua_pushboolean(L, a && b && a->category == b->category && a->code == b->code);
    return 1;
}

// A failure: raised by "lcurl", returned as nil and the error by "lcurl.safe".
int Fail(lua_State *L, bool safe, int category, int code)
{
    // The return value is the number of Lua results, so callers write "return Fail(...)" in either
    // mode. Libcurl's codes come through here; wrong arguments and unknown options go through
    // luaL_error or luaL_argcheck instead and raise in "lcurl.safe" too.
    if (safe)
    {
        lua_pushnil(L);
        PushError(L, category, code);
        return 2;
    }
    PushError(L, category, code);
    return lua_error(L);
}

// ---------------------------------------------------------------- easy handle

struct Callback
{
    int function = LUA_NOREF;
    int context = LUA_NOREF; // given: passed first; an object: its method is called
    // Points to a string literal given by SetOption, so it is not freed. When it is set, function
    // is LUA_NOREF, which is why ReadCallback tests both.
    const char *method = nullptr;
};

// The content of an easy userdata. Lua frees that block without running C++ destructors, so the
// members are plain values and CloseEasy, called from __gc, has to release what they refer to.
// libcurl is given the address of this struct as callback data, which works because a full
// userdata does not move.
struct Easy
{
    // Null once the handle is closed; CheckEasy refuses such a handle.
    CURL *curl;
    bool safe;
    // Null outside perform, which RunCallback takes as the sign that no script code may run.
    lua_State *L; // the performing state, while perform runs
    Callback write;
    Callback header;
    Callback read;
    // Owned here, because libcurl stores the pointer to a header list and does not copy it.
    curl_slist *headers;
    int form;  // the form set as httppost, kept alive
    int error; // a callback's error, raised once perform returns
};

// Decides how SetOption reads the Lua value, which C type goes to curl_easy_setopt, and how
// UnsetOption undoes it. The type matters because curl_easy_setopt is variadic: a value of the
// wrong width is not converted.
enum Kind
{
    stringOption,
    longOption,
    offsetOption,
    listOption,
    writeOption,
    headerOption,
    readOption,
    formOption,
    postFieldsOption
};

// One option scripts may set. The name is used as a key in setopt{...} and after "setopt_" and
// "unsetopt_"; the constant is the field of the module table holding the number, or null for a
// second spelling of a name.
struct Option
{
    const char *name;
    const char *constant;
    CURLoption id;
    Kind kind;
    // What UnsetOption restores for long and offset options; the other kinds do not read it.
    long defaultValue;
};

// A row whose kind already exists is all a new option needs: the named methods, the table key and
// the constant follow from it. The defaults for maxredirs, ssl_verifypeer and ssl_verifyhost
// repeat what ApplyDefaults sets, so change both together.
const Option options[] = {
    {"url", "OPT_URL", CURLOPT_URL, stringOption, 0},
    {"writefunction", "OPT_WRITEFUNCTION", CURLOPT_WRITEFUNCTION, writeOption, 0},
    {"headerfunction", "OPT_HEADERFUNCTION", CURLOPT_HEADERFUNCTION, headerOption, 0},
    {"readfunction", "OPT_READFUNCTION", CURLOPT_READFUNCTION, readOption, 0},
    {"httpheader", "OPT_HTTPHEADER", CURLOPT_HTTPHEADER, listOption, 0},
    {"postfields", "OPT_POSTFIELDS", CURLOPT_POSTFIELDS, postFieldsOption, 0},
    {"post", "OPT_POST", CURLOPT_POST, longOption, 0},
    {"httpget", "OPT_HTTPGET", CURLOPT_HTTPGET, longOption, 0},
    {"customrequest", "OPT_CUSTOMREQUEST", CURLOPT_CUSTOMREQUEST, stringOption, 0},
    {"upload", "OPT_UPLOAD", CURLOPT_UPLOAD, longOption, 0},
    {"infilesize", "OPT_INFILESIZE", CURLOPT_INFILESIZE_LARGE, offsetOption, -1},
    {"httppost", "OPT_HTTPPOST", CURLOPT_HTTPPOST, formOption, 0},
    {"followlocation", "OPT_FOLLOWLOCATION", CURLOPT_FOLLOWLOCATION, longOption, 0},
    {"maxredirs", "OPT_MAXREDIRS", CURLOPT_MAXREDIRS, longOption, defaultMaxRedirects},
    {"timeout", "OPT_TIMEOUT", CURLOPT_TIMEOUT, longOption, 0},
    {"timeout_ms", "OPT_TIMEOUT_MS", CURLOPT_TIMEOUT_MS, longOption, 0},
    {"connecttimeout", "OPT_CONNECTTIMEOUT", CURLOPT_CONNECTTIMEOUT, longOption, 0},
    {"low_speed_limit", "OPT_LOW_SPEED_LIMIT", CURLOPT_LOW_SPEED_LIMIT, longOption, 0},
    {"low_speed_time", "OPT_LOW_SPEED_TIME", CURLOPT_LOW_SPEED_TIME, longOption, 0},
    {"useragent", "OPT_USERAGENT", CURLOPT_USERAGENT, stringOption, 0},
    {"referer", "OPT_REFERER", CURLOPT_REFERER, stringOption, 0},
    {"cookie", "OPT_COOKIE", CURLOPT_COOKIE, stringOption, 0},
    {"username", "OPT_USERNAME", CURLOPT_USERNAME, stringOption, 0},
    {"password", "OPT_PASSWORD", CURLOPT_PASSWORD, stringOption, 0},
    {"userpwd", "OPT_USERPWD", CURLOPT_USERPWD, stringOption, 0},
    {"httpauth", "OPT_HTTPAUTH", CURLOPT_HTTPAUTH, longOption, static_cast<long>(CURLAUTH_BASIC)},
    {"ssl_verifypeer", "OPT_SSL_VERIFYPEER", CURLOPT_SSL_VERIFYPEER, longOption, 1},
    {"ssl_verifyhost", "OPT_SSL_VERIFYHOST", CURLOPT_SSL_VERIFYHOST, longOption, 2},
    {"cainfo", "OPT_CAINFO", CURLOPT_CAINFO, stringOption, 0},
    {"capath", "OPT_CAPATH", CURLOPT_CAPATH, stringOption, 0},
    {"proxy", "OPT_PROXY", CURLOPT_PROXY, stringOption, 0},
    {"noproxy", "OPT_NOPROXY", CURLOPT_NOPROXY, stringOption, 0},
    {"verbose", "OPT_VERBOSE", CURLOPT_VERBOSE, longOption, 0},
    {"failonerror", "OPT_FAILONERROR", CURLOPT_FAILONERROR, longOption, 0},
    {"fail_on_error", nullptr, CURLOPT_FAILONERROR, longOption, 0},
};

// Must match the C type libcurl documents for the value, since curl_easy_getinfo writes through
// the pointer it is given without knowing the size of the variable behind it.
enum InfoKind
{
    longInfo,
    stringInfo,
    doubleInfo,
    offsetInfo
};

struct Info
{
    const char *name;
    const char *constant;
    CURLINFO id;
    InfoKind kind;
};

// EasyGetinfo refers to the two size rows by position (4 and 5), so a row inserted above them
// needs those numbers changed as well.
const Info infos[] = {
    {"response_code", "INFO_RESPONSE_CODE", CURLINFO_RESPONSE_CODE, longInfo},
    {"effective_url", "INFO_EFFECTIVE_URL", CURLINFO_EFFECTIVE_URL, stringInfo},
    {"content_type", "INFO_CONTENT_TYPE", CURLINFO_CONTENT_TYPE, stringInfo},
    {"total_time", "INFO_TOTAL_TIME", CURLINFO_TOTAL_TIME, doubleInfo},
    {"size_download", "INFO_SIZE_DOWNLOAD", CURLINFO_SIZE_DOWNLOAD_T, offsetInfo},
    {"size_upload", "INFO_SIZE_UPLOAD", CURLINFO_SIZE_UPLOAD_T, offsetInfo},
    {"redirect_count", "INFO_REDIRECT_COUNT", CURLINFO_REDIRECT_COUNT, longInfo},
};

Easy *ToEasy(lua_State *L, int index)
{
    // Accepts a closed handle, unlike CheckEasy. close and __gc use it, because they may meet a
    // handle that was closed before.
    return static_cast<Easy *>(luaL_checkudata(L, index, easyType));
}

Easy *CheckEasy(lua_State *L, int index)
{
    Easy *e = ToEasy(L, index);
    luaL_argcheck(L, e->curl != nullptr, index, "attempt to use closed lcurl easy handle");
    return e;
}

void Unref(lua_State *L, int &ref)
{
    // luaL_unref ignores negative references, so LUA_NOREF can be passed. Storing LUA_NOREF
    // afterwards matters: a freed slot is handed out again, and releasing it a second time would
    // drop some other value.
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
    ref = LUA_NOREF;
}

void ClearCallback(lua_State *L, Callback &callback)
{
    Unref(L, callback.function);
    Unref(L, callback.context);
    callback.method = nullptr;
}

// ---------------------------------------------------------------- callbacks

// One call of a script callback from inside libcurl, run protected.
struct CallbackCall
{
    Easy *easy;
    Callback *callback;
    const char *data; // write, header: the bytes given
    size_t size;      // the bytes given, or the most wanted (read)
    char *buffer;     // read: where the bytes go
    size_t result;
};

void PushCallee(lua_State *L, const Callback &callback, int &nargs)
{
    // Pushes what is to be called and, where there is one, its first argument. nargs tells the
    // caller how many arguments are already there, so that it can add its own and call with nargs
    // + 1.
    nargs = 0;
    if (callback.method)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, callback.context);
        lua_getfield(L, -1, callback.method);
        // The object was pushed before its method was looked up; the swap puts the method below
        // it, which makes the call object:method(...).
        lua_insert(L, -2);
        nargs = 1;
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, callback.function);
    if (callback.context != LUA_NOREF)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, callback.context);
        nargs = 1;
    }
}

// nil or true: all taken; false: abort; a number: that many taken; nil
// with a second value: that value is the error.
int CallDataCallback(lua_State *L)
{
    auto *call = static_cast<CallbackCall *>(lua_touserdata(L, 1));
    int nargs = 0;
    PushCallee(L, *call->callback, nargs);
    lua_pushlstring(L, call->data, call->size);
    lua_call(L, nargs + 1, 2);
    // The usual Lua failure pair. When file:write fails it returns nil and a message, and that
    // message becomes the error perform raises.
    if (lua_isnil(L, -2) && !lua_isnil(L, -1)) return lua_error(L);
    // The default covers nil, true and other values that are not numbers. An open Lua file works
    // as a callback this way, since file:write returns the file itself.
    call->result = call->size;
    // libcurl takes a count smaller than it offered as a failure: of 100 bytes, an answer of false
    // (0) or 40 ends the transfer with a write error.
    if (lua_isboolean(L, -2) && !lua_toboolean(L, -2))
        call->result = 0;
    else if (lua_type(L, -2) == LUA_TNUMBER)
        call->result = static_cast<size_t>(lua_tointeger(L, -2));
    return 0;
}

// A string of at most the size wanted; nil or "" at the end; false aborts.
int CallReadCallback(lua_State *L)
{
    auto *call = static_cast<CallbackCall *>(lua_touserdata(L, 1));
    int nargs = 0;
    PushCallee(L, *call->callback, nargs);
    lua_pushinteger(L, static_cast<lua_Integer>(call->size));
    lua_call(L, nargs + 1, 2);
    if (lua_isnil(L, -2) && !lua_isnil(L, -1)) return lua_error(L);
    // Tested before nil, because the two differ: false makes libcurl give up the transfer, while
    // nil ends the body normally with the bytes sent so far.
    if (lua_isboolean(L, -2) && !lua_toboolean(L, -2))
    {
        call->result = CURL_READFUNC_ABORT;
        return 0;
    }
    if (lua_isnil(L, -2))
    {
        call->result = 0;
        return 0;
    }
    size_t size = 0;
    // A number is accepted as its text, so a callback returning 42 sends the two bytes "42". A
    // table or true has no such text and gives the error on the next line.
    const char *data = lua_tolstring(L, -2, &size);
    if (!data) return luaL_error(L, "read callback returned a %s value", luaL_typename(L, -2));
    // The buffer belongs to libcurl and holds just the size asked for, so the check must come
    // before the copy. An empty string passes and gives 0, the end of the body.
    if (size > call->size)
        return luaL_error(L, "read callback returned %d bytes, more than the %d asked for",
                          static_cast<int>(size), static_cast<int>(call->size));
    std::memcpy(call->buffer, data, size);
    call->result = size;
    return 0;
}

// Runs a callback protected; its error is kept for perform and the
// transfer aborted with the given value.
size_t RunCallback(CallbackCall &call, lua_CFunction protectedCall, size_t abortValue)
{
    Easy *e = call.easy;
    lua_State *L = e->L;
    // Without a performing state there is nothing to run the script on. With an error already
    // kept, further callbacks are refused, so the first error is the one perform reports.
    if (!L || e->error != LUA_NOREF) return abortValue;
    const int top = lua_gettop(L);
    lua_pushcfunction(L, protectedCall);
    lua_pushlightuserdata(L, &call);
    // A Lua error must not leave this function, because it would unwind through libcurl's own
    // frames in the middle of a transfer. lua_pcall stops it here and luaL_ref takes it off the
    // stack for EasyPerform.
    if (lua_pcall(L, 1, 0, 0) != LUA_OK)
    {
        e->error = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_settop(L, top);
        return abortValue;
    }
    // libcurl may call back many times during one perform, so the stack goes back to its earlier
    // height each time.
    lua_settop(L, top);
    return call.result;
}

size_t WriteCallback(char *data, size_t size, size_t count, void *user)
{
    auto *e = static_cast<Easy *>(user);
    // The abort value for writing is 0, which falls short of the bytes offered and so fails the
    // transfer.
    CallbackCall call{e, &e->write, data, size * count, nullptr, 0};
    return RunCallback(call, CallDataCallback, 0);
}

size_t HeaderCallback(char *data, size_t size, size_t count, void *user)
{
    auto *e = static_cast<Easy *>(user);
    CallbackCall call{e, &e->header, data, size * count, nullptr, 0};
    return RunCallback(call, CallDataCallback, 0);
}

// Always installed: without a script callback the body is empty, never
// the process's standard input.
size_t ReadCallback(char *buffer, size_t size, size_t count, void *user)
{
    auto *e = static_cast<Easy *>(user);
    // The object form leaves function at LUA_NOREF, so both members have to be looked at.
    // Returning 0 tells libcurl the body is finished.
    if (e->read.function == LUA_NOREF && !e->read.method) return 0;
    CallbackCall call{e, &e->read, nullptr, size * count, buffer, 0};
    return RunCallback(call, CallReadCallback, CURL_READFUNC_ABORT);
}

// ---------------------------------------------------------------- options

void ApplyDefaults(Easy *e)
{
    // Both lists are needed: the first governs the URL a script sets, the second the URLs a server
    // redirects to.
    curl_easy_setopt(e->curl, CURLOPT_PROTOCOLS_STR, allowedProtocols);
    curl_easy_setopt(e->curl, CURLOPT_REDIR_PROTOCOLS_STR, allowedProtocols);
    curl_easy_setopt(e->curl, CURLOPT_MAXREDIRS, defaultMaxRedirects);
    // Keeps libcurl from using signals for its timeouts, which do not suit a process with several
    // threads.
    curl_easy_setopt(e->curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e->curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e->curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Set here rather than when a script sets readfunction, so SetOption and UnsetOption just
    // change e->read and leave the libcurl side alone.
    curl_easy_setopt(e->curl, CURLOPT_READFUNCTION, ReadCallback);
    curl_easy_setopt(e->curl, CURLOPT_READDATA, e);
}

// Drops what the handle keeps for its options.
void ReleaseOptions(lua_State *L, Easy *e)
{
    // Call this after curl_easy_reset or curl_easy_cleanup, not before: until then libcurl still
    // points to the header list and the form. A second call does nothing, as everything released
    // is marked empty.
    ClearCallback(L, e->write);
    ClearCallback(L, e->header);
    ClearCallback(L, e->read);
    curl_slist_free_all(e->headers);
    e->headers = nullptr;
    Unref(L, e->form);
    Unref(L, e->error);
}

// Builds a list from a table of strings; every value is checked before
// the list is made, so no error leaves a list behind.
curl_slist *MakeList(lua_State *L, int index)
{
    // The index must be positive, because the loops push values and a relative index would then
    // name another slot. An empty table gives a null list, which for httpheader means no extra
    // headers.
    luaL_checktype(L, index, LUA_TTABLE);
    const lua_Integer count = static_cast<lua_Integer>(lua_rawlen(L, index));
    for (lua_Integer i = 1; i <= count; ++i)
    {
        lua_rawgeti(L, index, i);
        // Tests the type itself, so numbers are refused too: {"A: 1", 5} fails with "list item 2
        // is a number, not a string".
        if (lua_type(L, -1) != LUA_TSTRING)
            luaL_error(L, "list item %d is a %s, not a string", static_cast<int>(i),
                       luaL_typename(L, -1));
        lua_pop(L, 1);
    }
    curl_slist *list = nullptr;
    // Reads the same values as the first pass, since both use raw access and no script code runs
    // between them.
    for (lua_Integer i = 1; i <= count; ++i)
    {
        lua_rawgeti(L, index, i);
        // curl_slist_append copies the text, so the Lua string may go at once. On failure it
        // returns null and leaves the list as it was, which is why the old pointer is freed below.
        curl_slist *grown = curl_slist_append(list, lua_tostring(L, -1));
        lua_pop(L, 1);
        if (!grown)
        {
            curl_slist_free_all(list);
            luaL_error(L, "not enough memory");
        }
        list = grown;
    }
    return list;
}

long LongValue(lua_State *L, int index, const Option &option)
{
    if (lua_isboolean(L, index))
    {
        // For this option libcurl's full check of the host name is 2, not 1, so true must become
        // 2. The other switches take true as 1.
        if (option.id == CURLOPT_SSL_VERIFYHOST) return lua_toboolean(L, index) ? 2L : 0L;
        return lua_toboolean(L, index) ? 1L : 0L;
    }
    return static_cast<long>(luaL_checkinteger(L, index));
}

struct Form;
Form *CheckForm(lua_State *L, int index);

// Sets the callback from a function (with an optional context passed
// first) or an object whose method of the given name is called.
void SetCallback(lua_State *L, Callback &callback, int index, const char *method)
{
    // Releases the references of the earlier callback, which would otherwise stay in the registry
    // for the life of the Lua state.
    ClearCallback(L, callback);
    if (lua_isfunction(L, index))
    {
        lua_pushvalue(L, index);
        callback.function = luaL_ref(L, LUA_REGISTRYINDEX);
        // The context is read from the slot after the value, so a caller must have an argument,
        // nil or nothing there. A context of false counts as given, and is passed on.
        if (!lua_isnoneornil(L, index + 1))
        {
            lua_pushvalue(L, index + 1);
            callback.context = luaL_ref(L, LUA_REGISTRYINDEX);
        }
        return;
    }
    if (lua_istable(L, index) || lua_isuserdata(L, index))
    {
        // Done now so that an unsuitable object is reported by setopt. PushCallee looks the method
        // up again at each call, so a method replaced later takes effect.
        lua_getfield(L, index, method);
        const bool callable = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (callable)
        {
            lua_pushvalue(L, index);
            callback.context = luaL_ref(L, LUA_REGISTRYINDEX);
            callback.method = method;
            return;
        }
    }
    luaL_error(L, "callback must be a function or an object with a '%s' method", method);
}

// Sets one option from the value at index; returns libcurl's code.
CURLcode SetOption(lua_State *L, Easy *e, const Option &option, int index)
{
    CURL *curl = e->curl;
    switch (option.kind)
    {
    case stringOption:
        // libcurl copies string options, so the Lua string need not be kept. luaL_checkstring also
        // takes numbers, and raises for nil; going back to the default is what unsetopt is for.
        return curl_easy_setopt(curl, option.id, luaL_checkstring(L, index));
    case longOption:
        return curl_easy_setopt(curl, option.id, LongValue(L, index, option));
    case offsetOption:
        // The cast gives the variadic call the 64-bit type that the _LARGE options read.
        return curl_easy_setopt(curl, option.id,
                                static_cast<curl_off_t>(luaL_checkinteger(L, index)));
    case listOption:
    {
        curl_slist *list = MakeList(L, index);
        // The new list is installed before the old one is freed, so libcurl at no time holds a
        // pointer to freed memory.
        const CURLcode rc = curl_easy_setopt(curl, option.id, list);
        curl_slist_free_all(e->headers);
        e->headers = list;
        return rc;
    }
    case writeOption:
        SetCallback(L, e->write, index, "write");
        // The handle itself is the user data; WriteCallback finds the script's callback in it. The
        // header option works the same way with its own member.
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, e);
        return curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteCallback);
    case headerOption:
        SetCallback(L, e->header, index, "header");
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, e);
        return curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, HeaderCallback);
    case readOption:
        SetCallback(L, e->read, index, "read");
        // ReadCallback was installed by ApplyDefaults and looks at e->read when it runs, so
        // libcurl needs no call here.
        return CURLE_OK;
    case formOption:
        return CURLE_OK; // set by SetFormOption, which knows the form object
    case postFieldsOption:
    {
        size_t size = 0;
        const char *data = luaL_checklstring(L, index, &size);
        // The size has to come first, because COPYPOSTFIELDS copies as many bytes as it says.
        // Without it libcurl would measure the text and stop at a zero byte. Copying also frees
        // the handle from keeping the Lua string.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
        return curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, data);
    }
    }
    return CURLE_UNKNOWN_OPTION;
}

const Option *OptionByName(const char *name)
{
    // Exact comparison, capitals included. Both failonerror and fail_on_error are found, as each
    // has a row.
    for (const Option &option : options)
        if (std::strcmp(option.name, name) == 0) return &option;
    return nullptr;
}

const Option *OptionById(lua_Integer id)
{
    // Returns the first row with the number. The two failonerror rows share one, and it does not
    // matter which is found, since they differ in nothing but the names.
    for (const Option &option : options)
        if (option.id == id) return &option;
    return nullptr;
}

// The content of a form userdata. curl_formadd updates first and last, appending at last; a null
// first means no parts. headerLists is a pointer because Lua frees the block without running
// destructors, and it owns the part headers, which curl_formfree leaves alone.
struct Form
{
    curl_httppost *first;
    curl_httppost *last;
    std::vector<curl_slist *> *headerLists;
};

// The form object at index becomes the handle's httppost.
CURLcode SetFormOption(lua_State *L, Easy *e, int index)
{
    Form *form = CheckForm(L, index);
    // An empty form would hand libcurl a null pointer, which silently means no form, so it is
    // refused here.
    luaL_argcheck(L, form->first != nullptr, index, "form is empty or freed");
    Unref(L, e->form);
    lua_pushvalue(L, index);
    // libcurl keeps just the pointer to the first part. The reference stops the collector from
    // freeing the form while the handle uses it, even if the script drops it.
    e->form = luaL_ref(L, LUA_REGISTRYINDEX);
    return curl_easy_setopt(e->curl, CURLOPT_HTTPPOST, form->first);
}

CURLcode SetOptionAt(lua_State *L, Easy *e, const Option &option, int index)
{
    // Forms go their own way because SetOption treats their kind as nothing to do; both setopt
    // functions therefore have to call this one.
    if (option.kind == formOption) return SetFormOption(L, e, index);
    return SetOption(L, e, option, index);
}

// Resets one option to its default.
void UnsetOption(lua_State *L, Easy *e, const Option &option)
{
    CURL *curl = e->curl;
    switch (option.kind)
    {
    case stringOption:
        if (option.id == CURLOPT_CAINFO || option.id == CURLOPT_CAPATH)
        {
            // The built-in trust store, not none at all.
            const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
            // Passes the paths libcurl was built with; one may be null when the build has none.
            curl_easy_setopt(curl, option.id,
                             option.id == CURLOPT_CAINFO ? info->cainfo : info->capath);
            return;
        }
        curl_easy_setopt(curl, option.id, static_cast<char *>(nullptr));
        return;
    case longOption:
        curl_easy_setopt(curl, option.id, option.defaultValue);
        return;
    case offsetOption:
        curl_easy_setopt(curl, option.id, static_cast<curl_off_t>(option.defaultValue));
        return;
    case listOption:
        // libcurl must forget the list before it is freed. The form case below keeps the same
        // order with its reference.
        curl_easy_setopt(curl, option.id, static_cast<curl_slist *>(nullptr));
        curl_slist_free_all(e->headers);
        e->headers = nullptr;
        return;
    case writeOption:
        ClearCallback(L, e->write);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, static_cast<curl_write_callback>(nullptr));
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, static_cast<void *>(nullptr));
        return;
    case headerOption:
        ClearCallback(L, e->header);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, static_cast<curl_write_callback>(nullptr));
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, static_cast<void *>(nullptr));
        return;
    case readOption:
        // ReadCallback stays installed and now finds no callback, so an upload sends an empty
        // body.
        ClearCallback(L, e->read);
        return;
    case formOption:
        curl_easy_setopt(curl, CURLOPT_HTTPPOST, static_cast<curl_httppost *>(nullptr));
        Unref(L, e->form);
        return;
    case postFieldsOption:
        // With -1 libcurl goes back to measuring the text itself, so the size of an earlier body
        // cannot be applied to a later one.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, static_cast<char *>(nullptr));
        return;
    }
}

int EasyResult(lua_State *L, Easy *e, CURLcode rc)
{
    // On success the handle is returned, which lets calls be chained, as in
    // e:setopt_url(u):perform().
    if (rc != CURLE_OK) return Fail(L, e->safe, easyCategory, rc);
    lua_settop(L, 1);
    return 1;
}

// setopt(opt, value [, context]) or setopt{name = value, ...}
int EasySetopt(lua_State *L)
{
    Easy *e = CheckEasy(L, 1);
    if (lua_istable(L, 2))
    {
        // Fixes the layout the loop relies on: handle at 1, table at 2, then the key at 3 and its
        // value at 4.
        lua_settop(L, 2);
        lua_pushnil(L);
        // The entries come in no set order, and those already applied stay set when a later one
        // fails.
        while (lua_next(L, 2))
        {
            const Option *option = nullptr;
            // The type is tested before lua_tostring is used, because converting a number key in
            // place would make lua_next lose its position.
            if (lua_type(L, -2) == LUA_TSTRING)
                option = OptionByName(lua_tostring(L, -2));
            else if (lua_isinteger(L, -2))
                option = OptionById(lua_tointeger(L, -2));
            if (!option)
            {
                lua_pushvalue(L, -2);
                return luaL_error(L, "lcurl: option '%s' is not available",
                                  luaL_tolstring(L, -1, nullptr));
            }
            lua_pushnil(L); // no context for a table entry
            // With the nil pushed at 5, lua_gettop(L) - 1 is 4, the value, and SetCallback finds
            // the nil where it looks for a context. Popping two then leaves the key at 3 for
            // lua_next.
            const CURLcode rc = SetOptionAt(L, e, *option, lua_gettop(L) - 1);
            lua_pop(L, 2);
            if (rc != CURLE_OK) return Fail(L, e->safe, easyCategory, rc);
        }
        lua_settop(L, 1);
        return 1;
    }
    const lua_Integer id = luaL_checkinteger(L, 2);
    const Option *option = OptionById(id);
    if (!option) return luaL_error(L, "lcurl: option %d is not available", static_cast<int>(id));
    // The value is argument 3, so a callback's context is argument 4.
    return EasyResult(L, e, SetOptionAt(L, e, *option, 3));
}

int EasySetoptNamed(lua_State *L)
{
    Easy *e = CheckEasy(L, 1);
    // The upvalue is the row number that EasyIndex found when it made this method. The value is
    // argument 2 here, as no option number comes before it.
    const Option &option = options[lua_tointeger(L, lua_upvalueindex(1))];
    return EasyResult(L, e, SetOptionAt(L, e, option, 2));
}

int EasyUnsetoptNamed(lua_State *L)
{
    Easy *e = CheckEasy(L, 1);
    UnsetOption(L, e, options[lua_tointeger(L, lua_upvalueindex(1))]);
    lua_settop(L, 1);
    return 1;
}

int EasyUnsetopt(lua_State *L)
{
    Easy *e = CheckEasy(L, 1);
    const lua_Integer id = luaL_checkinteger(L, 2);
    const Option *option = OptionById(id);
    if (!option) return luaL_error(L, "lcurl: option %d is not available", static_cast<int>(id));
    UnsetOption(L, e, *option);
    lua_settop(L, 1);
    return 1;
}

int PushInfo(lua_State *L, Easy *e, const Info &info)
{
    CURLcode rc = CURLE_OK;
    switch (info.kind)
    {
    case longInfo:
    {
        long value = 0;
        rc = curl_easy_getinfo(e->curl, info.id, &value);
        // The value is pushed only on success, so that Fail has nothing of this function to clean
        // up.
        if (rc == CURLE_OK) lua_pushinteger(L, value);
        break;
    }
    case stringInfo:
    {
        char *value = nullptr;
        rc = curl_easy_getinfo(e->curl, info.id, &value);
        if (rc == CURLE_OK)
        {
            // libcurl gives null when it has no such text, for example the content type before a
            // response has come. Otherwise the text belongs to the handle, and lua_pushstring
            // copies it.
            if (value)
                lua_pushstring(L, value);
            else
                lua_pushnil(L);
        }
        break;
    }
    case doubleInfo:
    {
        double value = 0;
        rc = curl_easy_getinfo(e->curl, info.id, &value);
        if (rc == CURLE_OK) lua_pushnumber(L, value);
        break;
    }
    case offsetInfo:
    {
        curl_off_t value = 0;
        rc = curl_easy_getinfo(e->curl, info.id, &value);
        // Pushed as a float, so a size of 1024 prints as 1024.0 in Lua.
        if (rc == CURLE_OK) lua_pushnumber(L, static_cast<lua_Number>(value));
        break;
    }
    }
    if (rc != CURLE_OK) return Fail(L, e->safe, easyCategory, rc);
    return 1;
}

int EasyGetinfo(lua_State *L)
{
    Easy *e = CheckEasy(L, 1);
    const lua_Integer id = luaL_checkinteger(L, 2);
    for (const Info &info : infos)
        if (info.id == id) return PushInfo(L, e, info);
    // The constant of the size options names the older numbering too.
    if (id == CURLINFO_DOUBLE + 8) return PushInfo(L, e, infos[4]);
    if (id == CURLINFO_DOUBLE + 7) return PushInfo(L, e, infos[5]);
    return luaL_error(L, "lcurl: information %d is not available", static_cast<int>(id));
}

int EasyGetinfoNamed(lua_State *L)
{
    return PushInfo(L, CheckEasy(L, 1), infos[lua_tointeger(L, lua_upvalueindex(1))]);
}

int EasyPerform(lua_State *L)
{
    Easy *e = CheckEasy(L, 1);
    if (e->form != LUA_NOREF)
    {
        // Checks the form again, since a script can call free on it after setopt. When no parts
        // are left, the option is cleared and an error raised in place of a transfer without the
        // form.
        lua_rawgeti(L, LUA_REGISTRYINDEX, e->form);
        auto *form = static_cast<Form *>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        if (!form->first)
        {
            curl_easy_setopt(e->curl, CURLOPT_HTTPPOST, static_cast<curl_httppost *>(nullptr));
            Unref(L, e->form);
            return luaL_error(L, "lcurl: the httppost form was freed before perform");
        }
    }
    lua_settop(L, 1);
    // The state of this very call, which may be a coroutine's; callbacks run on its stack. It is
    // cleared straight after the transfer, so a callback from a later cleanup runs no script code.
    e->L = L;
    const CURLcode rc = curl_easy_perform(e->curl);
    e->L = nullptr;
    // Comes before the look at rc, which would merely say that the transfer was aborted. The
    // script's own error is raised again with its original value, in "lcurl.safe" as well.
    if (e->error != LUA_NOREF)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, e->error);
        Unref(L, e->error);
        return lua_error(L);
    }
    return EasyResult(L, e, rc);
}

int EasyEscape(lua_State *L)
{
    Easy *e = CheckEasy(L, 1);
    size_t size = 0;
    const char *text = luaL_checklstring(L, 2, &size);
    // A length of 0 tells libcurl to measure the text itself, which for an empty Lua string gives
    // 0 again.
    char *escaped = curl_easy_escape(e->curl, text, static_cast<int>(size));
    if (!escaped) return Fail(L, e->safe, easyCategory, CURLE_OUT_OF_MEMORY);
    // Copied out first: a memory error while pushing must not leak it.
    std::string copy(escaped);
    curl_free(escaped);
    lua_pushlstring(L, copy.data(), copy.size());
    return 1;
}

int EasyUnescape(lua_State *L)
{
    Easy *e = CheckEasy(L, 1);
    size_t size = 0;
    const char *text = luaL_checklstring(L, 2, &size);
    int length = 0;
    char *plain = curl_easy_unescape(e->curl, text, static_cast<int>(size), &length);
    if (!plain) return Fail(L, e->safe, easyCategory, CURLE_OUT_OF_MEMORY);
    // The length is needed because decoded text may contain zero bytes: "a%00b" gives three. It is
    // copied out first for the same reason as in EasyEscape.
    std::string copy(plain, static_cast<size_t>(length));
    curl_free(plain);
    lua_pushlstring(L, copy.data(), copy.size());
    return 1;
}

int EasyReset(lua_State *L)
{
    Easy *e = CheckEasy(L, 1);
    // A script callback can reach the handle while curl_easy_perform is still running on it; e->L
    // is set for just that time.
    luaL_argcheck(L, e->L == nullptr, 1, "cannot reset an easy handle inside its own transfer");
    // libcurl forgets its pointers first, then the list and the references are released.
    // ApplyDefaults must follow, because the reset also clears the protocol lists and
    // ReadCallback. The safe flag and the handle itself are kept.
    curl_easy_reset(e->curl);
    ReleaseOptions(L, e);
    ApplyDefaults(e);
    lua_settop(L, 1);
    return 1;
}

void CloseEasy(lua_State *L, Easy *e)
{
    // Cleanup comes before ReleaseOptions, as libcurl may use the list and the form until it ends.
    // Setting curl to null makes a second call, such as __gc after close, do nothing.
    if (e->curl) curl_easy_cleanup(e->curl);
    e->curl = nullptr;
    ReleaseOptions(L, e);
}

int EasyClose(lua_State *L)
{
    Easy *e = ToEasy(L, 1);
    luaL_argcheck(L, e->L == nullptr, 1, "cannot close an easy handle inside its own transfer");
    CloseEasy(L, e);
    return 0;
}

int EasyGc(lua_State *L)
{
    CloseEasy(L, ToEasy(L, 1));
    return 0;
}

int EasyToString(lua_State *L)
{
    lua_pushfstring(L, "%s (%p)", easyType, lua_touserdata(L, 1));
    return 1;
}

// The starting content of the table in EasyIndex's upvalue; the named option methods are added to
// it as scripts ask for them.
const luaL_Reg easyMethods[] = {
    {"setopt", EasySetopt},   {"unsetopt", EasyUnsetopt}, {"getinfo", EasyGetinfo},
    {"perform", EasyPerform}, {"escape", EasyEscape},     {"unescape", EasyUnescape},
    {"reset", EasyReset},     {"close", EasyClose},       {nullptr, nullptr},
};

// The easy handle's methods: the fixed ones, then setopt_<name>,
// unsetopt_<name> and getinfo_<name> for the options and information
// offered (made once and kept in the method table); anything else is
// an error naming it.
int EasyIndex(lua_State *L)
{
    lua_pushvalue(L, 2);
    // Finds the fixed methods and those made by earlier lookups. The table is shared by the
    // handles of one Lua state, so a method is made once and not once per handle.
    lua_rawget(L, lua_upvalueindex(1));
    if (!lua_isnil(L, -1)) return 1;
    lua_pop(L, 1);
    const char *key = lua_tostring(L, 2);
    // A key that is neither a string nor a number reads as nil, without an error.
    if (!key) return 0;
    struct Prefix
    {
        const char *text;
        lua_CFunction function;
        bool info;
    };
    const Prefix prefixes[] = {
        {"setopt_", EasySetoptNamed, false},
        {"unsetopt_", EasyUnsetoptNamed, false},
        {"getinfo_", EasyGetinfoNamed, true},
    };
    for (const Prefix &prefix : prefixes)
    {
        // For "setopt_url" the length is 7, which leaves "url" as the name, row 0 of options. The
        // order of the prefixes does not matter, since "unsetopt_" does not begin with "setopt_".
        const size_t length = std::strlen(prefix.text);
        if (std::strncmp(key, prefix.text, length) != 0) continue;
        const char *name = key + length;
        lua_Integer found = -1;
        if (prefix.info)
        {
            for (size_t i = 0; i < std::size(infos); ++i)
                if (std::strcmp(infos[i].name, name) == 0) found = static_cast<lua_Integer>(i);
        }
        else
        {
            for (size_t i = 0; i < std::size(options); ++i)
                if (std::strcmp(options[i].name, name) == 0) found = static_cast<lua_Integer>(i);
        }
        if (found < 0) return luaL_error(L, "lcurl: %s is not available", key);
        // The row number becomes the closure's upvalue, so the three functions serve all rows
        // without searching again.
        lua_pushinteger(L, found);
        lua_pushcclosure(L, prefix.function, 1);
        // Pushes the key and a second copy of the closure for the table to take; the first copy
        // stays on top as the result.
        lua_pushvalue(L, 2);
        lua_pushvalue(L, -2);
        lua_rawset(L, lua_upvalueindex(1));
        return 1;
    }
    return luaL_error(L, "lcurl: easy handle method '%s' is not available", key);
}

// ---------------------------------------------------------------- forms

Form *CheckForm(lua_State *L, int index)
{
    // Forms of both modules are accepted, so a handle from one can post a form from the other.
    // luaL_argerror does not return, so the pointer is not null at the end.
    void *form = luaL_testudata(L, index, formType);
    if (!form) form = luaL_testudata(L, index, safeFormType);
    if (!form) luaL_argerror(L, index, "lcurl form expected");
    return static_cast<Form *>(form);
}

void FreeForm(Form *form)
{
    // The parts go first, because they point to the header lists freed below. first becomes null,
    // which SetFormOption and EasyPerform test, and a second call, as by __gc after free, finds
    // nothing left.
    curl_formfree(form->first);
    form->first = form->last = nullptr;
    if (form->headerLists)
    {
        for (curl_slist *list : *form->headerLists)
            curl_slist_free_all(list);
        delete form->headerLists;
        form->headerLists = nullptr;
    }
}

// Keeps the string at index alive as long as the form (libcurl keeps
// pointers to some of the texts a part is made from).
const char *KeepString(lua_State *L, int formIndex, int index, size_t *size = nullptr)
{
    // Converts a number in place, so what is stored below is the very string that the returned
    // pointer belongs to.
    const char *text = luaL_checklstring(L, index, size);
    lua_getuservalue(L, formIndex);
    lua_pushvalue(L, index);
    // Appends to the form's user value: with two strings kept, the next goes to 3. They stay until
    // the form is collected, even after free.
    lua_rawseti(L, -2, static_cast<lua_Integer>(lua_rawlen(L, -2)) + 1);
    lua_pop(L, 1);
    return text;
}

// Adds a part from the fields, with the optional type and headers.
int AddPart(lua_State *L, std::vector<curl_forms> &fields, int typeIndex, int headersIndex,
            bool safe)
{
    Form *form = CheckForm(L, 1);
    if (!lua_isnoneornil(L, typeIndex))
        fields.push_back({CURLFORM_CONTENTTYPE, KeepString(L, 1, typeIndex)});
    curl_slist *headers = nullptr;
    if (!lua_isnoneornil(L, headersIndex))
    {
        headers = MakeList(L, headersIndex);
        form->headerLists->push_back(headers);
        // curl_forms carries its values as const char pointers whatever the option, so the list
        // has to be cast.
        fields.push_back({CURLFORM_CONTENTHEADER, reinterpret_cast<const char *>(headers)});
    }
    fields.push_back({CURLFORM_END, nullptr});
    // There are two ends: the one in the vector closes the array, and the one in the call closes
    // the variadic arguments.
    const CURLFORMcode rc =
        curl_formadd(&form->first, &form->last, CURLFORM_ARRAY, fields.data(), CURLFORM_END);
    if (rc != CURL_FORMADD_OK) return Fail(L, safe, formCategory, rc);
    lua_settop(L, 1);
    return 1;
}

bool FormSafe(lua_State *L)
{
    return lua_toboolean(L, lua_upvalueindex(1));
}

const char *Length(size_t size)
{
    // Lengths, too, travel in the pointer member of curl_forms. A size of 5 becomes a pointer with
    // the value 5, which libcurl turns back into a number and does not follow.
    return reinterpret_cast<const char *>(static_cast<uintptr_t>(size));
}

// A part's first fields: its name, the argument after the form.
std::vector<curl_forms> NamedFields(lua_State *L)
{
    // Checked first, because KeepString uses the form's user value and another kind of argument 1
    // would have none of that shape.
    CheckForm(L, 1);
    size_t nameSize = 0;
    const char *name = KeepString(L, 1, 2, &nameSize);
    // The length goes along so that a name may hold zero bytes.
    return {{CURLFORM_COPYNAME, name}, {CURLFORM_NAMELENGTH, Length(nameSize)}};
}

int FormAddContent(lua_State *L)
{
    std::vector<curl_forms> fields = NamedFields(L);
    size_t valueSize = 0;
    const char *value = KeepString(L, 1, 3, &valueSize);
    fields.insert(fields.end(),
                  {{CURLFORM_COPYCONTENTS, value}, {CURLFORM_CONTENTSLENGTH, Length(valueSize)}});
    // The arguments are form, name, value, type and headers, so the two optional ones are 4 and 5.
    return AddPart(L, fields, 4, 5, FormSafe(L));
}

int FormAddBuffer(lua_State *L)
{
    std::vector<curl_forms> fields = NamedFields(L);
    size_t contentSize = 0;
    const char *filename = KeepString(L, 1, 3);
    // CURLFORM_BUFFERPTR does not copy the content, so the form itself has to keep the Lua string
    // until the transfer has read it.
    const char *content = KeepString(L, 1, 4, &contentSize);
    fields.insert(fields.end(), {{CURLFORM_BUFFER, filename},
                                 {CURLFORM_BUFFERPTR, content},
                                 {CURLFORM_BUFFERLENGTH, Length(contentSize)}});
    return AddPart(L, fields, 5, 6, FormSafe(L));
}

int FormAddFile(lua_State *L)
{
    std::vector<curl_forms> fields = NamedFields(L);
    fields.push_back({CURLFORM_FILE, KeepString(L, 1, 3)});
    // Here the optional file name, the one sent in place of the path's own, sits between type and
    // headers. That is why AddPart gets 4 and 6.
    if (!lua_isnoneornil(L, 5)) fields.push_back({CURLFORM_FILENAME, KeepString(L, 1, 5)});
    return AddPart(L, fields, 4, 6, FormSafe(L));
}

int FormFree(lua_State *L)
{
    FreeForm(CheckForm(L, 1));
    return 0;
}

int FormToString(lua_State *L)
{
    lua_pushfstring(L, "%s (%p)", formType, lua_touserdata(L, 1));
    return 1;
}

// ---------------------------------------------------------------- module

void EnsureGlobalInit()
{
    // Once per process, not per Lua state: several engines may open the module on different
    // threads, and call_once makes the later ones wait until libcurl is ready.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

int ModEasy(lua_State *L)
{
    const bool safe = lua_toboolean(L, lua_upvalueindex(1));
    auto *e = static_cast<Easy *>(lua_newuserdata(L, sizeof(Easy)));
    *e = Easy{nullptr, safe, nullptr, {}, {}, {}, nullptr, LUA_NOREF, LUA_NOREF};
    // The fields were filled in before this line, because from here on the collector may call
    // EasyGc, which reads them.
    luaL_setmetatable(L, easyType);
    e->curl = curl_easy_init();
    // The userdata is simply left for the collector; CloseEasy copes with a null handle.
    if (!e->curl) return Fail(L, safe, easyCategory, CURLE_FAILED_INIT);
    ApplyDefaults(e);
    if (lua_istable(L, 1))
    {
        // Turns easy{...} into the stack of a setopt call: the new handle moves to 1 and the table
        // to 2. Other arguments are dropped.
        lua_insert(L, 1); // handle, options
        lua_settop(L, 2);
        const int results = EasySetopt(L);
        // One result is the handle; two are nil and the error from the safe mode, passed on as
        // they are.
        if (results != 1) return results;
    }
    return 1;
}

int ModForm(lua_State *L)
{
    auto *form = static_cast<Form *>(lua_newuserdata(L, sizeof(Form)));
    *form = Form{nullptr, nullptr, nullptr};
    // The user value holds the strings that KeepString collects, so they live as long as the form.
    lua_newtable(L);
    lua_setuservalue(L, -2);
    luaL_setmetatable(L, lua_toboolean(L, lua_upvalueindex(1)) ? safeFormType : formType);
    // Allocated after the metatable is set, so that FormGc is already in place to free it.
    form->headerLists = new std::vector<curl_slist *>;
    return 1;
}

int FormGc(lua_State *L)
{
    FreeForm(static_cast<Form *>(lua_touserdata(L, 1)));
    return 0;
}

int ModVersion(lua_State *L)
{
    lua_pushstring(L, curl_version());
    return 1;
}

void PushNames(lua_State *L, const char *const *names)
{
    lua_newtable(L);
    // libcurl's arrays end with a null entry, and the array itself may be null. The names become
    // keys, so a script can test info.protocols.https directly.
    for (; names && *names; ++names)
    {
        lua_pushboolean(L, 1);
        lua_setfield(L, -2, *names);
    }
}

int ModVersionInfo(lua_State *L)
{
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    lua_newtable(L);
    lua_pushinteger(L, info->age);
    lua_setfield(L, -2, "age");
    lua_pushstring(L, info->version);
    lua_setfield(L, -2, "version");
    lua_pushinteger(L, static_cast<lua_Integer>(info->version_num));
    lua_setfield(L, -2, "version_num");
    lua_pushstring(L, info->host);
    lua_setfield(L, -2, "host");
    if (info->ssl_version)
    {
        lua_pushstring(L, info->ssl_version);
        lua_setfield(L, -2, "ssl_version");
    }
    if (info->libz_version)
    {
        lua_pushstring(L, info->libz_version);
        lua_setfield(L, -2, "libz_version");
    }
    PushNames(L, info->protocols);
    lua_setfield(L, -2, "protocols");
    PushNames(L, info->feature_names);
    lua_setfield(L, -2, "features");
    // With a name given, just that field is returned, nil if there is none. Called without
    // arguments, index 1 is the new table itself, which is no string, so the whole table is
    // returned.
    if (lua_isstring(L, 1))
    {
        lua_getfield(L, -1, lua_tostring(L, 1));
        return 1;
    }
    return 1;
}

int ModError(lua_State *L)
{
    const char *category = luaL_checkstring(L, 1);
    const auto code = static_cast<int>(luaL_checkinteger(L, 2));
    // A script normally passes ERROR_EASY or ERROR_FORM from the module table, which hold these
    // texts. The code is not checked against the known ones.
    if (std::strcmp(category, categoryNames[easyCategory]) == 0)
        PushError(L, easyCategory, code);
    else if (std::strcmp(category, categoryNames[formCategory]) == 0)
        PushError(L, formCategory, code);
    else
        return luaL_argerror(L, 1, "unknown error category");
    return 1;
}

int NotOffered(lua_State *L)
{
    // The message is the upvalue given by OpenModule. The field exists as a function, so a script
    // gets this text when it calls it and not an error about a nil value.
    return luaL_error(L, "%s", lua_tostring(L, lua_upvalueindex(1)));
}

void NewFormType(lua_State *L, const char *name, bool safe)
{
    const luaL_Reg methods[] = {
        {"add_content", FormAddContent},
        {"add_buffer", FormAddBuffer},
        {"add_file", FormAddFile},
        {nullptr, nullptr},
    };
    // The type already exists when the other module was opened first in this state.
    // luaL_newmetatable pushes it even then, hence the pop.
    if (!luaL_newmetatable(L, name))
    {
        lua_pop(L, 1);
        return;
    }
    lua_newtable(L);
    lua_pushboolean(L, safe);
    // The three add functions get the flag as an upvalue, which FormSafe reads. free is added
    // apart, as it reports no libcurl code and needs no flag.
    luaL_setfuncs(L, methods, 1);
    lua_pushcfunction(L, FormFree);
    lua_setfield(L, -2, "free");
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, FormGc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, FormToString);
    lua_setfield(L, -2, "__tostring");
    lua_pop(L, 1);
}

void NewTypes(lua_State *L)
{
    if (luaL_newmetatable(L, easyType))
    {
        lua_newtable(L);
        luaL_setfuncs(L, easyMethods, 0);
        // The method table is used up as the upvalue of EasyIndex and is not itself __index, so
        // that a missing name reaches the code that makes or refuses it.
        lua_pushcclosure(L, EasyIndex, 1);
        lua_setfield(L, -2, "__index");
        lua_pushcfunction(L, EasyGc);
        lua_setfield(L, -2, "__gc");
        lua_pushcfunction(L, EasyToString);
        lua_setfield(L, -2, "__tostring");
    }
    lua_pop(L, 1);
    NewFormType(L, formType, false);
    NewFormType(L, safeFormType, true);
    if (luaL_newmetatable(L, errorType))
    {
        // name and mnemo are two names for one function.
        const luaL_Reg methods[] = {
            {"no", ErrNo},   {"name", ErrName},         {"mnemo", ErrName},
            {"msg", ErrMsg}, {"category", ErrCategory}, {nullptr, nullptr},
        };
        luaL_newlib(L, methods);
        lua_setfield(L, -2, "__index");
        lua_pushcfunction(L, ErrToString);
        lua_setfield(L, -2, "__tostring");
        lua_pushcfunction(L, ErrEq);
        lua_setfield(L, -2, "__eq");
    }
    lua_pop(L, 1);
}

int OpenModule(lua_State *L, bool safe)
{
    EnsureGlobalInit();
    NewTypes(L);
    lua_newtable(L);
    const luaL_Reg functions[] = {
        {"easy", ModEasy},
        {"form", ModForm},
        {nullptr, nullptr},
    };
    // The shared upvalue of easy and form, and the one thing in which the two modules' tables
    // differ.
    lua_pushboolean(L, safe);
    luaL_setfuncs(L, functions, 1);
    lua_pushcfunction(L, ModVersion);
    lua_setfield(L, -2, "version");
    lua_pushcfunction(L, ModVersionInfo);
    lua_setfield(L, -2, "version_info");
    lua_pushcfunction(L, ModError);
    lua_setfield(L, -2, "error");
    const char *const leftOut[][2] = {
        {"multi", "lcurl: multi interface not available"},
        {"share", "lcurl: share interface not available"},
    };
    for (const auto &entry : leftOut)
    {
        lua_pushstring(L, entry[1]);
        lua_pushcclosure(L, NotOffered, 1);
        lua_setfield(L, -2, entry[0]);
    }
    for (const Option &option : options)
    {
        // The second spelling fail_on_error has no constant of its own; OPT_FAILONERROR covers it.
        if (!option.constant) continue;
        lua_pushinteger(L, option.id);
        lua_setfield(L, -2, option.constant);
    }
    for (const Info &info : infos)
    {
        lua_pushinteger(L, info.id);
        lua_setfield(L, -2, info.constant);
    }
    // These codes, for example E_OK, can be compared with what the no method of an easy error
    // returns.
    for (const CodeName &code : easyNames)
    {
        lua_pushinteger(L, code.code);
        lua_setfield(L, -2, (std::string("E_") + code.name).c_str());
    }
    // Values for the httpauth option. They are bits, so a script may combine several with Lua's |
    // operator.
    const struct
    {
        const char *name;
        unsigned long value;
    } auth[] = {
        {"AUTH_NONE", CURLAUTH_NONE},     {"AUTH_BASIC", CURLAUTH_BASIC},
        {"AUTH_DIGEST", CURLAUTH_DIGEST}, {"AUTH_BEARER", CURLAUTH_BEARER},
        {"AUTH_ANY", CURLAUTH_ANY},       {"AUTH_ANYSAFE", CURLAUTH_ANYSAFE},
    };
    for (const auto &entry : auth)
    {
        lua_pushinteger(L, static_cast<lua_Integer>(entry.value));
        lua_setfield(L, -2, entry.name);
    }
    lua_pushstring(L, categoryNames[easyCategory]);
    lua_setfield(L, -2, "ERROR_EASY");
    lua_pushstring(L, categoryNames[formCategory]);
    lua_setfield(L, -2, "ERROR_FORM");
    return 1;
}

} // namespace

int ScriptCurl::Open(lua_State *L)
{
    return OpenModule(L, false);
}

int ScriptCurl::OpenSafe(lua_State *L)
{
    return OpenModule(L, true);
}
