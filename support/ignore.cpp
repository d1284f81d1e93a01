// Ignore rules: line conversion, the defaults, the caches of BuildRules and
// matching, newest applicable rule first.
//
// Precedence lives in the order of the current list: the defaults first
// (nothing overrides them), then the files in the order of the name list,
// for a relative name the deepest directory's file first, within a file the
// later line first.  Directory tests in the caches are made per component,
// so "/ws/a" is never taken for a parent of "/ws/ab".

#include "support/ignore.h"

#include <memory>

#include "support/debug.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/maptable.h"
#include "support/pathsys.h"
#include "support/strarray.h"
#include "support/tunables.h"

namespace
{

const char separator = '/';
const char defaultRule[] = "**/.zvroot";
const char defaultsMarker[] = "#FILE - defaults";
const char senseless[] = "### SENSELESS JUXTAPOSITION ";

bool Contains(const StrPtr &text, const char *what)
{
    // strstr reads up to the NUL, so text has to be terminated; its length is not consulted.
    return std::strstr(text.Text(), what) != nullptr;
}

bool EndsWith(const StrPtr &text, char c)
{
    return text.Length() > 0 && text.Text()[text.Length() - 1] == c;
}

// Whether dir is ancestor itself or lies below it, component by component.
bool IsWithin(const StrPtr &dir, const StrPtr &ancestor)
{
    const unsigned n = ancestor.Length();
    // The length test comes first so that memcmp never reads past the end of dir.
    if (n > dir.Length() || std::memcmp(dir.Text(), ancestor.Text(), n) != 0) return false;
    // An ancestor ending in the separator, such as "/", has already matched at a component
    // boundary. Otherwise the next byte of dir must be a separator: "/ws/ab" against "/ws/a" has
    // 'b' at index 5 and fails.
    return n == dir.Length() || (n > 0 && ancestor.Text()[n - 1] == separator) ||
           dir.Text()[n] == separator;
}

// "**" becomes "..." everywhere in the text.
void Emit(const StrBuf &text, StrArray *out)
{
    StrBuf *t = out->AppendNew();
    for (unsigned i = 0; i < text.Length(); ++i)
    {
        // Stars are paired from the left and both are consumed, so "***" becomes "...*".
        if (text.Text()[i] == '*' && i + 1 < text.Length() && text.Text()[i + 1] == '*')
        {
            t->Append("...");
            ++i;
        }
        else
        {
            t->Extend(text.Text()[i]);
        }
    }
    t->Terminate();
}

IgnoreRule *MakeRule(const StrPtr &text)
{
    IgnoreRule *rule = new IgnoreRule;
    // Markers are told apart by their first six bytes and keep their whole text, since MatchRules
    // reads the file name or line label from offset 6.
    if (text.StartsWith("#FILE ", 6))
        rule->kind = IgnoreRule::FileMarker;
    else if (text.StartsWith("#LINE ", 6))
        rule->kind = IgnoreRule::LineMarker;
    if (rule->kind == IgnoreRule::Rule && text.Length() > 0 && text.Text()[0] == '!')
    {
        // The '!' lives on only as the flag; the stored text is the bare pattern, which is what
        // gets matched against paths.
        rule->exception = 1;
        rule->Set(StrRef(text.Text() + 1, text.Length() - 1));
    }
    else
    {
        rule->Set(text);
    }
    return rule;
}

// Appends the texts of a converted file or of the defaults, newest first,
// after their "#FILE" marker.
void AddRules(const StrPtr &fileMarker, StrArray &texts, IgnoreArray *rules)
{
    IgnoreRule *marker = new IgnoreRule;
    marker->kind = IgnoreRule::FileMarker;
    marker->Set(fileMarker);
    rules->Adopt(marker);
    // Going backwards also puts the "#LINE" marker, which ConvertLine appends last, ahead of the
    // rules it describes. Texts r1, L1, r2, L2 end up as FILE, L2, r2, L1, r1, so MatchRules has
    // the right label in hand when it reaches a rule.
    for (int i = texts.Count() - 1; i >= 0; --i)
        rules->Adopt(MakeRule(*texts.Get(i)));
}

} // namespace

// ---------------------------------------------------------------------------
// The containers.

int IgnorePtrArray::Compare(const void *a, const void *b)
{
    return static_cast<const IgnoreRule *>(a)->CompareFixed(*static_cast<const IgnoreRule *>(b));
}

// Adopted rules belong to this array and die with it. The list in Ignore::current points at the
// same rules, so it must not be read after the array that owns them is gone.
IgnoreArray::~IgnoreArray()
{
    for (int i = 0; i < Count(); ++i)
        delete At(i);
    Clear();
}

int IgnoreTable::Compare(const void *a, const void *b)
{
    // Paths name files of this platform, which compare byte for byte.
    return static_cast<const Entry *>(a)->path.XCompare(static_cast<const Entry *>(b)->path);
}

void *IgnoreTable::Copy(const void *item)
{
    const Entry *from = static_cast<const Entry *>(item);
    Entry *e = new Entry;
    e->path = from->path;
    if (from->rules)
    {
        e->rules = new IgnoreArray;
        for (int i = 0; i < from->rules->Count(); ++i)
            e->rules->Add(from->rules->At(i));
    }
    return e;
}

void IgnoreTable::Delete(void *item)
{
    Entry *e = static_cast<Entry *>(item);
    delete e->rules;
    delete e;
}

void IgnoreTable::Format(const void *item, StrBuf *out)
{
    const Entry *e = static_cast<const Entry *>(item);
    out->Append(&e->path);
}

IgnoreTable::Entry *IgnoreTable::Find(const StrPtr &path)
{
    // Only the path takes part in the comparison, so a temporary entry without rules is enough as
    // a search key.
    Entry key;
    key.path = path;
    return static_cast<Entry *>(Get(&key));
}

IgnoreTable::Entry *IgnoreTable::Enter(const StrPtr &path)
{
    Entry key;
    key.path = path;
    Error e;
    Entry *stored = static_cast<Entry *>(Put(&key, &e, PutInsert));
    // When the insertion hands nothing back, the entry is looked up instead, so the caller still
    // gets the one held in the table.
    if (!stored) stored = static_cast<Entry *>(Get(&key));
    return stored;
}

// ---------------------------------------------------------------------------
// Ignore.

Ignore::Ignore() : table(new IgnoreTable) {}

Ignore::~Ignore()
{
    // current points at rules owned by the table's entries and by defaults, so it goes before
    // them.
    delete current;
    delete table;
    delete names;
    delete defaults;
}

namespace
{

// A text file whose CR LF line ends read as LF.
std::unique_ptr<FileSys> OpenForLines(const StrPtr &path)
{
    std::unique_ptr<FileSys> f(FileSys::Create(FTY_TEXT | FTY_L_CRLF));
    if (!f) return nullptr;
    Error e;
    f->Set(path, &e);
    // The open is tried only when the path was accepted; a failure in either step gives null, and
    // the unique_ptr disposes of the file object.
    if (!e.Test()) f->Open(FOM_READ, &e);
    if (e.Test()) return nullptr;
    return f;
}

} // namespace

int Ignore::FileExists(const StrPtr &path)
{
    return FileSys::FileExists(path.Text());
}

bool Ignore::ReadLines(const StrPtr &path, StrArray *lines)
{
    std::unique_ptr<FileSys> f = OpenForLines(path);
    if (!f) return false;
    Error e;
    StrBuf line;
    // A read error ends the loop like the end of the file does: the lines gathered so far stay in
    // the list and the result is still true. Only a file that cannot be opened gives false.
    while (f->ReadLine(&line, &e) != 0 && !e.Test())
    {
        // A last line that ends in a bare CR keeps no CR.
        if (EndsWith(line, '\r')) line.SetLength(line.Length() - 1);
        line.Terminate();
        *lines->AppendNew() = line;
    }
    Error closing;
    f->Close(&closing);
    return true;
}

void Ignore::ConvertLine(const StrPtr &fullLine, const StrPtr &prefix, int n, StrArray *out)
{
    StrBuf q, r;
    // A line with "..." or five stars in a row is headed by words that no absolute path starts
    // with, so its rules match nothing there. A '!' then no longer comes first in the text, so
    // MakeRule does not see an exception either.
    if (Contains(fullLine, "*****") || Contains(fullLine, "...")) q.Set(senseless);
    StrPtr rest(fullLine.Text(), fullLine.Length());
    if (rest.Length() > 0 && rest.Text()[0] == '!')
    {
        q.Extend('!');
        rest.Set(rest.Text() + 1, rest.Length() - 1);
    }
    // A leading separator ties the line to the prefix directory itself. Such a line yields only
    // the q form; r is still built but not emitted.
    const bool anchored = rest.Length() > 0 && rest.Text()[0] == separator;
    q.Append(&prefix);
    if (prefix.Length() > 0 && !EndsWith(prefix, separator)) q.Extend(separator);
    q.Terminate();
    // q is the pattern directly in the prefix directory, r the one at some depth below it. With
    // prefix "/ws", "foo" gives q "/ws/foo" and r "/ws/.../foo". Since r is copied from q here, it
    // carries the same '!' and prefix.
    r.Set(q);
    r.Append("...");
    if (anchored) rest.Set(rest.Text() + 1, rest.Length() - 1);
    q.Append(&rest);
    if (anchored || rest.Length() == 0 || rest.Text()[0] != '*')
    {
        r.Extend(separator);
    }
    else
    {
        // The "..." at the end of r already stands for what the leading stars would match, so they
        // are dropped: "*.o" under "/ws" becomes "/ws/..." plus ".o", with no separator between.
        while (rest.Length() > 0 && rest.Text()[0] == '*')
            rest.Set(rest.Text() + 1, rest.Length() - 1);
    }
    r.Append(&rest);
    const bool directoryRule = EndsWith(fullLine, separator);
    if (directoryRule)
    {
        // A line ending in the separator names a directory and gets just one round, for its
        // contents: "foo/" gives "/ws/foo/..." and "/ws/.../foo/...".
        q.Append("...");
        r.Append("...");
    }

    // q is left out when the line's only stars were the leading ones, because r then covers the
    // prefix directory too: "*.o" needs only "/ws/....o". "a*b" keeps a star in rest and needs
    // both forms.
    const bool emitQ = anchored || !Contains(fullLine, "*") || Contains(rest, "*");
    auto emit = [&]()
    {
        if (emitQ) Emit(q, out);
        if (!anchored) Emit(r, out);
    };
    emit();
    // A pattern that ends in "**" already reaches everything below, so no second round is added.
    // The test looks for stars because Emit changes them to dots only in the copies it appends,
    // never in q.
    if (!directoryRule &&
        !(q.Length() >= 2 && q.Text()[q.Length() - 1] == '*' && q.Text()[q.Length() - 2] == '*'))
    {
        // The rule also covers everything below a directory of that name.
        q.Extend(separator);
        q.Append("...");
        r.Extend(separator);
        r.Append("...");
        emit();
    }

    StrBuf *marker = out->AppendNew();
    marker->Append("#LINE ");
    *marker << n;
    marker->Extend(':');
    marker->Append(&fullLine);
}

void Ignore::ReadFile(const StrPtr &file, const StrPtr &prefix, IgnoreArray *rules)
{
    StrArray lines;
    // An unreadable file adds nothing, not even a "#FILE" marker, whereas a readable one adds at
    // least the marker. BuildRules relies on this when it takes a non-zero rule count as the sign
    // that a file was found.
    if (!ReadLines(file, &lines)) return;
    StrArray texts;
    for (int i = 0; i < lines.Count(); ++i)
    {
        StrBuf line = *lines.Get(i);
        line.TrimBlanks();
        // Blank lines and comments give no rules but still advance i, so the number passed on is
        // the line's real position in the file.
        if (line.Length() == 0 || line.Text()[0] == '#') continue;
        // A leading "\#" stands for a literal '#'. The check follows the comment test, or the
        // unescaped line would be dropped as a comment.
        if (line.StartsWith("\\#", 2)) line.Set(line.Text() + 1, line.Length() - 1);
        ConvertLine(line, prefix, i + 1, &texts);
    }
    StrBuf marker("#FILE ");
    marker.Append(&file);
    AddRules(marker, texts, rules);
}

void Ignore::AddDefaults(IgnorePtrArray *list)
{
    // Built once and then shared by pointer with each list, until BuildRules sees another
    // configuration name and deletes them.
    if (!defaults)
    {
        defaults = new IgnoreArray;
        StrArray texts;
        // The numbers in the markers count the default lines: with a configuration name that line
        // is 1 and the fixed rule 2, without one the fixed rule is 1.
        int n = 1;
        if (config.Length() > 0)
        {
            // Only the configuration file itself, not what lies below a
            // directory of that name: drop the second round of texts.
            StrBuf line("**/");
            line.Append(&config);
            StrArray all;
            ConvertLine(line, StrRef(""), n++, &all);
            // The texts are one round (q and/or r) twice, then the marker.
            const int round = (all.Count() - 1) / 2;
            // For a name such as "cfg" the texts are ".../cfg", ".../cfg/..." and the marker, so
            // round is (3 - 1) / 2 = 1 and the text with the trailing "..." is left behind.
            for (int i = 0; i < round; ++i)
                *texts.AppendNew() = *all.Get(i);
            *texts.AppendNew() = *all.Get(all.Count() - 1);
        }
        ConvertLine(StrRef(defaultRule), StrRef(""), n, &texts);
        AddRules(StrRef(defaultsMarker), texts, defaults);
    }
    for (int i = 0; i < defaults->Count(); ++i)
        list->Add(defaults->At(i));
}

void Ignore::SetNames(const StrPtr &text)
{
    // The same text keeps the parsed list. namesText is also what BuildRules compares against to
    // tell whether the names have changed.
    if (names && text == namesText) return;
    delete names;
    names = new StrArray;
    relativeCount = 0;
    if (Contains(text, ";"))
    {
        const char *p = text.Text(), *end = text.End();
        while (p < end)
        {
            const char *stop = p;
            while (stop < end && *stop != ';')
                ++stop;
            // Empty pieces are skipped, so "a;;b" gives two names.
            if (stop > p) names->AppendNew()->Set(p, static_cast<unsigned>(stop - p));
            p = stop + 1;
        }
    }
    else if (text.Length() > 0)
    {
        *names->AppendNew() = text;
    }
    // A name without a separator is looked for in each directory from the path's own upwards; one
    // with a separator is used as it stands. A count of zero lets BuildRules skip its upward
    // probe.
    for (int i = 0; i < names->Count(); ++i)
        if (!std::strchr(names->Get(i)->Text(), separator)) ++relativeCount;
    namesText = text;
}

int Ignore::ListNames(const StrPtr &text, int fixed, int relative, StrArray *out)
{
    // Besides filling out, this makes text the name list in use. out is not cleared, and the
    // result counts only the names added by this call.
    SetNames(text);
    int n = 0;
    for (int i = 0; i < names->Count(); ++i)
    {
        const bool isFixed = std::strchr(names->Get(i)->Text(), separator) != nullptr;
        if ((isFixed && fixed) || (!isFixed && relative))
        {
            *out->AppendNew() = *names->Get(i);
            ++n;
        }
    }
    return n;
}

IgnoreTable::Entry *Ignore::Rules(const StrPtr &file, const StrPtr &prefix)
{
    IgnoreTable::Entry *entry = table->Find(file);
    // An entry with an empty rule array is a complete answer too: the file gave no rules. It is
    // not read again, even if it has appeared or changed since, and prefix matters only on the
    // first read.
    if (entry && entry->rules) return entry;
    if (!entry) entry = table->Enter(file);
    entry->rules = new IgnoreArray;
    ReadFile(file, prefix, entry->rules);
    return entry;
}

void Ignore::BuildRules(const StrPtr &path, const StrPtr &namesGiven, const char *configName)
{
    const bool trace = Tunables::Get(DT_MAP) >= 5;
    const StrRef configText(configName ? configName : "");
    if (configText != config)
    {
        // The defaults contain the configuration name and current points into them, so both go. A
        // null current also turns off the shortcuts below and forces a full build.
        delete current;
        current = nullptr;
        delete defaults;
        defaults = nullptr;
        config = configText;
    }

    if (namesGiven == "unset")
    {
        // Only the defaults, also when a list of other names was in use.
        if (!current || namesText != "unset")
        {
            delete current;
            current = new IgnorePtrArray;
            AddDefaults(current);
            SetNames(namesGiven);
            // With no last directory the next call with real names cannot take a directory
            // shortcut from this defaults-only list.
            lastDir.Clear();
            lastFound.Clear();
        }
        return;
    }

    std::unique_ptr<PathSys> dir(PathSys::Create());
    dir->Set(path);
    // Rule files are sought from the directory holding the path. For RejectDir that is the parent,
    // so a rule file inside the tested directory plays no part.
    dir->StripLast(nullptr);

    // The shortcuts hold only for the name list the current rules came from.
    if (current && lastDir.Length() > 0 && names && namesGiven == namesText)
    {
        if (*dir == lastDir)
        {
            if (trace) Debug::Printf("Ignore optimization - same directory: %s\n", dir->Text());
            return;
        }
        // lastFound is the deepest directory that gave rules, so nothing was found between it and
        // lastDir. With lastDir "/ws/a/b/c" and lastFound "/ws/a", moving to "/ws/a/b" keeps the
        // list, while "/ws" does not, since the rules of "/ws/a" must go.
        if (IsWithin(lastDir, *dir) && lastFound.Length() > 0 && IsWithin(*dir, lastFound))
        {
            if (trace)
                Debug::Printf("Ignore optimization - higher directory, higher than last found "
                              "ignorefile: %s vs %s\n",
                              dir->Text(), lastFound.Text());
            lastDir = *dir;
            return;
        }
    }

    // Both this comparison and the copy of lastDir must be taken before SetNames and the
    // assignment below overwrite what they look at.
    const bool sameNames = names && namesGiven == namesText;
    const StrBuf previousDir(lastDir);
    SetNames(namesGiven);
    lastDir = *dir;

    // Walks up from the new directory looking for a relative rule file that the current list
    // lacks. Full means that the list must be rebuilt; leaving the loop without it means that the
    // list still fits.
    if (relativeCount && current && sameNames)
    {
        std::unique_ptr<PathSys> d(PathSys::Create());
        std::unique_ptr<PathSys> file(PathSys::Create());
        d->Set(*dir);
        bool full = false;
        for (;;)
        {
            // The walk is outside the directory whose rules the list holds. With lastFound "/ws/a"
            // and a new directory "/ws/b" this happens at the first step, and the rules of "/ws/a"
            // must not be applied there.
            if (lastFound.Length() > 0 && !IsWithin(*d, lastFound))
            {
                full = true;
                break;
            }
            // From a directory that the last one lies in up, the files are
            // those the current list was made from.
            if (previousDir.Length() > 0 && IsWithin(previousDir, *d)) break;
            for (int i = 0; i < names->Count() && !full; ++i)
            {
                const StrBuf *name = names->Get(i);
                // Names with a separator do not depend on the directory, so they cannot make the
                // list outdated here.
                if (std::strchr(name->Text(), separator)) continue;
                file->Join(*d, *name);
                if (IgnoreTable::Entry *known = table->Find(*file))
                {
                    // Known, but its rules are not in the list when the
                    // last directory lies elsewhere.
                    if (known->rules && known->rules->Count() > 0) full = true;
                    continue;
                }
                // This only probes. An existing file is left out of the table so that Rules reads
                // it in the full build; a missing one is entered with empty rules, which spares
                // later walks the probe.
                if (FileExists(*file))
                    full = true;
                else
                    table->Enter(*file)->rules = new IgnoreArray;
            }
            if (full) break;
            if (!d->StripLast(nullptr)) break;
        }
        if (!full)
        {
            if (trace)
                Debug::Printf(
                    "Ignore optimization - lower directory, no additional ignorefiles: %s\n",
                    dir->Text());
            // lastDir has already moved to the new directory and current is still right for it, so
            // the next call can start from here.
            return;
        }
    }

    // Full build.
    IgnorePtrArray *list = new IgnorePtrArray;
    // MatchRules stops at the first match, so the order in which rules are added from here on is
    // their precedence.
    AddDefaults(list);
    int newFiles = 0;
    StrBuf noted;
    std::unique_ptr<PathSys> d(PathSys::Create());
    std::unique_ptr<PathSys> file(PathSys::Create());
    for (int i = 0; i < names->Count(); ++i)
    {
        const StrBuf *name = names->Get(i);
        if (std::strchr(name->Text(), separator))
        {
            // The empty prefix frees these rules from a directory: "foo" becomes "foo" and
            // ".../foo", each also with "/..." appended.
            IgnoreTable::Entry *entry = Rules(*name, StrRef(""));
            for (int k = 0; k < entry->rules->Count(); ++k)
                list->Add(entry->rules->At(k));
            continue;
        }
        d->Set(*dir);
        do
        {
            file->Join(*d, *name);
            // The directory that holds the file is the prefix, so its lines apply only there and
            // below. All levels of one name are added before the next name starts.
            IgnoreTable::Entry *entry = Rules(*file, *d);
            if (entry->rules->Count() > 0)
            {
                ++newFiles;
                // Each d is the starting directory or a parent of it, so the longer text is the
                // deeper one. The comparison is needed because the walk starts again at the bottom
                // for each name.
                if (d->Length() > noted.Length()) noted = *d;
            }
            for (int k = 0; k < entry->rules->Count(); ++k)
                list->Add(entry->rules->At(k));
        } while (d->StripLast(nullptr));
    }

    // The current list may be kept only when it held no relative file's
    // rules either; otherwise they belong to another directory.
    if (newFiles > 0 || !current || lastFound.Length() > 0)
    {
        if (trace)
            Debug::Printf("Ignore %sbuilt - %d new files, %d lines: %s\n", current ? "re" : "",
                          newFiles, list->Count(), dir->Text());
        delete current;
        current = list;
        lastFound = noted;
    }
    else
    {
        if (trace) Debug::Printf("Ignore not rebuilt - no new files found: %s\n", dir->Text());
        delete list;
    }

    if (Tunables::Get(DT_MAP) >= 4)
    {
        Debug::Printf("\n\tIgnore list:\n\n");
        for (int i = 0; i < current->Count(); ++i)
            Debug::Printf("\t%s%s\n", current->At(i)->exception ? "!" : "",
                          current->At(i)->Text().Text());
        Debug::Printf("\n");
    }
}

int Ignore::MatchRules(const StrPtr &given, int isDir, StrBuf *line)
{
    StrBuf path(given);
    MapLineTable below;
    if (isDir)
    {
        // The trailing separator lets a rule for a directory's contents match the directory
        // itself: "/ws/foo/" fits "/ws/foo/...", with the dots matching nothing.
        if (!EndsWith(path, separator)) path.Extend(separator);
        path.Terminate();
        StrBuf all(path);
        all.Append("...");
        below.Insert(all, StrRef(""), MT_INCLUDE);
    }
    const bool trace = Tunables::Get(DT_MAP) >= 3;
    const char *fileName = nullptr;
    const char *label = nullptr;
    WildcardSpans spans;
    for (int i = 0; current && i < current->Count(); ++i)
    {
        const IgnoreRule *rule = current->At(i);
        if (rule->kind == IgnoreRule::FileMarker)
        {
            // Skips the six bytes of "#FILE ". The pointer refers to the rule's own text, so it
            // holds as long as the list's rules do; the label below works the same way.
            fileName = rule->Text().Text() + 6;
            continue;
        }
        if (rule->kind == IgnoreRule::LineMarker)
        {
            label = rule->Text().Text() + 6;
            continue;
        }
        int pos = 0;
        bool matches = rule->MatchHead(path, pos) == 0 && rule->Match(path, spans);
        // A directory is kept when an exception could apply to something inside it. For "/ws/foo"
        // the exception "/ws/foo/x/keep.c" overlaps "/ws/foo/...", so this returns 0 before an
        // older rule rejecting "/ws/foo" is reached; rejecting the directory would hide the kept
        // file.
        if (!matches && isDir && rule->exception) matches = below.Overlaps(0, rule->Text());
        if (!matches) continue;

        if (trace)
            Debug::Printf("\n\t%s[%s]\n\tmatch[%s%s]%s\n\tignore[%s]\n\n", isDir ? "dir" : "file",
                          path.Text(), rule->exception ? "+" : "-", rule->Text().Text(),
                          rule->exception ? "KEEP" : "REJECT", fileName ? fileName : "");
        if (line && fileName && label)
        {
            line->Set(fileName);
            line->Extend(':');
            line->Append(label);
        }
        return rule->exception ? 0 : 1;
    }
    if (trace)
        Debug::Printf("\n\t%s[%s]\n\tmatch[+NONE]KEEP\n\tignore[NONE]\n\n", isDir ? "dir" : "file",
                      path.Text());
    // A path that no rule matches is kept, and line is left as it was.
    return 0;
}

int Ignore::Reject(const StrPtr &path, const StrPtr &namesGiven, const char *configName,
                   StrBuf *line)
{
    // Must run first: it makes current the list for this path's directory, and MatchRules uses
    // whatever list is there.
    BuildRules(path, namesGiven, configName);
    return MatchRules(path, 0, line);
}

int Ignore::RejectDir(const StrPtr &path, const StrPtr &namesGiven, const char *configName,
                      StrBuf *line)
{
    BuildRules(path, namesGiven, configName);
    return MatchRules(path, 1, line);
}
