// The message catalogue's entries (see msgcatalog.h).  Each row is one
// entry: (severity, argument count, generic code, subsystem, subcode), text.

#include "support/msgcatalog.h"

// One row per entry, however long: the rows are a table.
// clang-format off
#define MSG(group, name, sev, args, gen, sub, text) \
    const ErrorId group::name = {ErrorId::Make(sev, args, gen, group::subsystem, sub), text}

// Subsystem 0: operating-system failures.
MSG(MsgOs, SysError, 3, 3, 33, 1, "%operation%: %arg%: %errmsg%");
// Counterpart of SysError for an errno that has no message text: the third parameter is the bare
// number, under the name errno instead of errmsg. The subsystem is not written in the row, because
// the macro takes it from MsgOs::subsystem; the last number, 2, is the subcode within it.
MSG(MsgOs, SysErrorUnknown, 3, 3, 33, 2, "%operation%: %arg%: unknown errno %errno%");
// The text is the same as SysError's, so a reader of the output cannot tell the two apart. The
// generic code does: 38 here against 33 there, the same 38 that the MsgRpc rows carry.
MSG(MsgOs, NetError, 3, 3, 38, 3, "%operation%: %arg%: %errmsg%");
// Stands to NetError as SysErrorUnknown stands to SysError: the number replaces the message text,
// and generic code 38 is kept so that both network rows are classed alike.
MSG(MsgOs, NetErrorUnknown, 3, 3, 38, 4, "%operation%: %arg%: unknown network error %errno%");
// This row and the two after it report misuse of a handle. They share severity 4, generic code 33
// and the single parameter handle, so a caller can pick among them without changing what it
// passes.
MSG(MsgOs, TooManyHandles, 4, 1, 33, 5, "%handle%: too many handles!");
MSG(MsgOs, DeletedHandled, 4, 1, 33, 6, "%handle%: deleted handled!");
MSG(MsgOs, NoSuchHandle, 4, 1, 33, 7, "%handle%: no such handle!");
// Generic code 34 sets this apart from the other rows of subsystem 0; it is the code that most
// MsgClient rows use for trouble with the user's files.
MSG(MsgOs, ResourceForkServerEmpty, 3, 1, 34, 8, "Resource fork for %file% from server is empty.");
// Same layout as SysError with a 2 after each parameter name. When one set of parameters serves
// both messages, the distinct names keep the second failure's values from being mistaken for the
// first's.
MSG(MsgOs, SysError2, 3, 3, 33, 9, "%operation2%: %arg2%: %errmsg2%");
// The numeric form of SysError2, again with the names ending in 2. A caller that switches from
// SysErrorUnknown must rename its parameters too, since errno would not fill errno2.
MSG(MsgOs, SysErrorUnknown2, 3, 3, 33, 10, "%operation2%: %arg2%: unknown errno %errno2%");
// Reports a half-done operation: the rename has taken place and the permission change has not. The
// text therefore needs both names, the present permissions and the inode, which makes four
// parameters.
MSG(MsgOs, FileModeModificationFailedFile, 4, 4, 33, 11, "File mode modification failed! File %oldname% was successfully renamed to %newname% but the file permissions were not correctly changed to read-only. The current permissions are %perms% and the file inode number is %inode%.");
// Carries the offending name, its actual length and the limit, so the user can see by how much the
// name is too long. The limit is a parameter, which keeps the text right if the limit changes.
MSG(MsgOs, FilenameLengthWhichExceedsInternal, 3, 3, 33, 12, "Filename '%filename%' is length %actual% which exceeds the internal length limit of %maxlen%.");
// Mirror of InputZipFileMissing: an output archive must not exist yet, an input archive must. Both
// name the archive in the parameter file.
MSG(MsgOs, OutputZipFileAlreadyExists, 3, 1, 33, 13, "Output zip file %file% already exists.");
// The zip rows report the library's result as a number in errorcode, not as text. This one adds
// the entry being created, hence two parameters.
MSG(MsgOs, ErrorCreatingNewEntryZip, 3, 2, 33, 14, "Error %errorcode% creating new entry %entry% in zip");
// Takes no entry name, unlike the create, locate and open rows, so the number is all that this
// message tells about the failed close.
MSG(MsgOs, ErrorClosingEntryZip, 3, 1, 33, 15, "Error %errorcode% closing entry in zip");
// Gives the length of the buffer instead of the entry name. ErrorReadingBufferLengthZip is its
// counterpart on the reading side and takes the same two parameters.
MSG(MsgOs, ErrorWritingBufferLengthZip, 3, 2, 33, 16, "Error %errorcode% writing buffer of length %len% in zip");
MSG(MsgOs, InputZipFileMissing, 3, 1, 33, 17, "Input zip file %file% is missing.");
// Locating and opening an entry are separate steps with separate rows. The parameters are the
// same, so the wording and the subcode (18 or 19) say which step failed.
MSG(MsgOs, ErrorLocatingEntryZip, 3, 2, 33, 18, "Error %errorcode% locating entry %entry% in zip.");
MSG(MsgOs, ErrorOpeningEntryZip, 3, 2, 33, 19, "Error %errorcode% opening entry %entry% in zip.");
MSG(MsgOs, ErrorReadingBufferLengthZip, 3, 2, 33, 20, "Error %errorcode% reading buffer of length %len% from zip.");
// The digits at the end of the name are the subcode. Two rows begin with the same words and would
// otherwise share a name: this one, 21, and the one with a seek position, 25.
MSG(MsgOs, InflateInitFailedFileInflateInitReturned21, 3, 2, 33, 21, "inflateInit failed: for file %file%, inflateInit returned %retCode%.");
// Has no return code to show, because the trouble is that the data ran out and not that a call
// reported an error. The neighbouring inflate and deflate rows do show one, in retCode.
MSG(MsgOs, PrematureEndCompressedObjectData, 3, 1, 33, 22, "Premature end of compressed object data in file %file%");
// Concerns the decompression itself, while subcodes 21 and 25 concern setting it up. File and
// return code are passed in the same way in all three.
MSG(MsgOs, InflateReturnedErrorFileInflate, 3, 2, 33, 23, "inflate returned error: for file %file%, inflate returned %retCode%.");
// The parameter retCode has a capital C, as in the inflate rows, whereas the zip rows above call
// their number errorcode. The spelling has to match what the caller sets.
MSG(MsgOs, DeflateInitFailedFileDeflateInitReturned, 3, 2, 33, 24, "deflateInit failed: for file %file%, deflateInit returned %retCode%.");
// Variant of subcode 21 for a stream that starts inside a file: seekPos tells where reading was to
// begin, which brings the count from two to three.
MSG(MsgOs, InflateInitFailedFileInflateInitReturned25, 3, 3, 33, 25, "inflateInit failed: for file %file%, inflateInit returned %retCode% after seek to position %seekPos%.");
MSG(MsgOs, NetErrorText, 3, 3, 38, 26, "%operation%: %arg%: %errmsg%, %errstr%");
// The setting is spelled out in the text, so there is nothing to fill in and the count is 0.
// Generic code 1 is the one used for bad options and dates in MsgSupp, not the 33 of the system
// failures above.
MSG(MsgOs, FilesysAtomicRenameConfigurationNot, 3, 0, 1, 27, "The filesys.atomic.rename configuration is not supported on this release of Windows.");
MSG(MsgOs, AtomicRenameNotSupportedFall, 1, 0, 1, 28, "Atomic rename not supported on %file%, fall back to copy truncate.");

// Subsystem 1: the support library.
MSG(MsgSupp, NoTranslationParameterArgValue, 2, 2, 4, 1, "No Translation for parameter '%arg%' value '%value%'!");
// Generic code 1 groups this with the option errors below: what the user typed is at fault, not
// the system.
MSG(MsgSupp, InvalidDate, 3, 1, 1, 2, "Invalid date '%date%'.");
// Severity 4 and generic code 33 set this apart from the other option messages nearby, which have
// 3 and 1. Code that classes errors by these numbers will not treat it as an ordinary usage error.
MSG(MsgSupp, TooManyOptionsCommand, 4, 0, 33, 3, "Too many options on command!");
// The dash belongs to the text, so the caller passes the option letter alone: option "x" gives
// "Invalid option: -x." Passing "-x" would print two dashes.
MSG(MsgSupp, InvalidOption, 3, 1, 1, 4, "Invalid option: -%option%.");
// As in InvalidOption, the dash is supplied by the text. Use this row when the option is known but
// its value is absent.
MSG(MsgSupp, OptionNeedsArgument, 3, 1, 1, 5, "Option: -%option% needs argument.");
// Names none of the arguments, so it has no parameters; MissingWrongNumberArguments is the
// companion for too few or a wrong number.
MSG(MsgSupp, UnexpectedArguments, 3, 0, 1, 6, "Unexpected arguments.");
MSG(MsgSupp, MissingWrongNumberArguments, 3, 0, 1, 7, "Missing/wrong number of arguments.");
// A frame around a usage line that the caller supplies whole in text. That lets many commands
// share one entry and one code.
MSG(MsgSupp, Usage, 3, 1, 1, 8, "Usage: %text%");
// An internal demand, not a user's mistake: severity 4 and generic code 33, where the rows about
// missing option arguments have 3 and 1.
MSG(MsgSupp, RequiredParameterNotSet, 4, 1, 33, 9, "Required parameter '%arg%' not set!");
// Generic code 0 with severity 2: the numbers are independent, so a message may have a severity
// above 1 and still carry no generic class of its own.
MSG(MsgSupp, CantSetRegistryUNIX, 2, 0, 0, 10, "Can't set registry on UNIX.");
// Takes the name of the variable, since the registry value is still there but an environment
// setting of the same name is the one in effect.
MSG(MsgSupp, WarningEnvironmentVariableHidesRegistry, 2, 1, 0, 11, "Warning: environment variable hides registry definition of %name%.");
// Text between %' and '% is literal, not a parameter name. That is why ZVCONFIG does not count and
// the argument count is 0. The marks must stay in pairs when the text is edited.
MSG(MsgSupp, CantSaveConfigIfZVCONFIG, 2, 0, 0, 12, "Can't save in config if %'ZVCONFIG'% not set.");
// Has severity 1, while the two other file translation messages of this group, subcodes 14 and 36,
// have 2. All three carry generic code 4.
MSG(MsgSupp, PartialCharacterTranslation, 1, 0, 4, 13, "Partial character in translation");
// The file name sits inside square brackets and the sentence reads whole without that part. It
// still counts as a parameter: arg and name make two.
MSG(MsgSupp, TranslationFileContentFailedNear, 2, 2, 4, 14, "Translation of file content failed near line %arg%[ file %name%]");
// The parameter arg holds the name of the operating system whose path syntax is not known, not a
// path.
MSG(MsgSupp, DontKnowHowTranslatePaths, 4, 1, 33, 15, "Don't know how to translate paths for OS '%arg%'!");
// This row and the five after it come from the compression layer and have no parameters, so they
// cannot say which file was involved. The inflate and deflate rows of MsgOs name the file and the
// return code.
MSG(MsgSupp, DeflateFailed, 4, 0, 33, 16, "Deflate failed!");
// Compression has three rows, for the work itself (16), for ending it (17) and for starting it
// (18); decompression below has two, 19 and 20, and none for ending.
MSG(MsgSupp, DeflateEndFailed, 4, 0, 33, 17, "DeflateEnd failed!");
MSG(MsgSupp, DeflateInitFailed, 4, 0, 33, 18, "DeflateInit failed!");
MSG(MsgSupp, InflateFailed, 4, 0, 33, 19, "Inflate failed!");
MSG(MsgSupp, InflateInitFailed, 4, 0, 33, 20, "InflateInit failed!");
// Fails on the header, before any decompression, so it is a separate entry from InflateFailed and
// InflateInitFailed.
MSG(MsgSupp, GzipMagicHeaderWrong, 4, 0, 33, 21, "Gzip magic header wrong!");
MSG(MsgSupp, BadParametersPassedMangler, 4, 0, 33, 22, "Bad parameters passed to mangler!");
// For an option that takes two values, a flag and an argument. OptionNeedsArgument, subcode 5, is
// the one for a single value; both expect the option without its dash.
MSG(MsgSupp, OptionNeedsFlagArgument, 3, 1, 1, 23, "Option: -%option% needs a flag and an argument.");
// First of the zeroconf rows. Those that report a failure of the library or network have generic
// code 35, while QuarnelRequiresIDnameRegisterZeroconf, a matter of what the user gave, has 1.
MSG(MsgSupp, QuarnelFailedLoadZeroconfDynamic, 2, 0, 35, 24, "Quarnel failed to load zeroconf dynamic libraries.");
// General wording with the name as its sole parameter; it does not say what kind of name it is, so
// the context has to make that plain.
MSG(MsgSupp, InvalidName, 3, 1, 1, 25, "Invalid name '%name%'.");
// The option -In is in ordinary quotation marks, which are printed as they stand. Nothing is
// filled in, and the count is 0.
MSG(MsgSupp, QuarnelRequiresIDnameRegisterZeroconf, 3, 0, 1, 26, "Quarnel requires IDname '-In' to register with zeroconf.");
// The text says WARNING but the severity is 4. Code that decides by severity, and not by wording,
// treats this as graver than the registration failure below, which has 2.
MSG(MsgSupp, WARNINGDuplicateNameHostPort, 4, 3, 35, 27, "*** WARNING duplicate of '%name%' at '%host%:%port%' ***");
// The error is passed in err as the caller has it. The browsing row below also names the
// implementation, so the two are not interchangeable: one parameter here, two there.
MSG(MsgSupp, QuarnelCouldNotRegisterZeroconf, 2, 1, 35, 28, "Quarnel could not register with zeroconf: error is %err%");
MSG(MsgSupp, QuarnelCouldNotBrowseZeroconf, 2, 2, 35, 29, "Quarnel could not browse zeroconf/%implementation%: error is %err%");
// The explanation comes ready made in text, so this entry adds the heading and the classification
// as a user error, generic code 1.
MSG(MsgSupp, RegularExpressionError, 3, 1, 1, 30, "Regular expression error: %text%");
// Two parameters stand side by side: the double percent sign is the end of flag and the start of
// flag2. With flag "v", flag2 "net" and value "5" the line reads -vnet='5'.
MSG(MsgSupp, FlagFlag2Value, 1, 3, 0, 31, "-%flag%%flag2%='%value%'");
// Prints one setting with its origin. A space is fixed between value and source, so an empty
// source would leave that space at the end of the line.
MSG(MsgSupp, NameValueSource, 1, 3, 0, 32, "%name%=%value% %source%");
// Zero is accepted by this wording; a message for options that must be above zero would need its
// own entry.
MSG(MsgSupp, OptionNeedsNonNegativeInteger, 3, 1, 1, 33, "Option: -%option% needs a non-negative integer argument.");
// Warns with severity 2 and does not reject the input outright. The second sentence is there
// because a comment without its '#' looks like a variable name to the reader of such a file.
MSG(MsgSupp, UnrecognizedVariableNameCommentLines, 2, 1, 0, 34, "Unrecognized variable name %varName%. Comment lines should contain '#' in column 1.");
// The charsets are numbered in the order of translation: charset1 is what the path was in,
// charset2 what it should become. The subcode goes from 34 to 36; subcodes need not be
// consecutive.
MSG(MsgSupp, TranslationFailedCorrectBeforeProceeding, 2, 3, 4, 36, "Translation of %path% from %charset1% to %charset2% failed -- correct before proceeding.");
// Help for an option and not an error: severity 1, generic code 0. The option's spelling stands
// between %' and '% because it is literal, so the count is 0.
MSG(MsgSupp, ShowFlagsSListsFiles, 1, 0, 0, 147, "%'--show-flags (-s)'%: lists the files that satisfy the condition.");
// The charset is passed as the user wrote it. UnknownZVCHARSET in MsgClient is the graver form,
// with severity 4 against 3 here.
MSG(MsgSupp, InvalidCharset, 3, 1, 1, 244, "Invalid charset '%charset%'.");
// Severity 4 because the attempts have been used up: the caller has stopped trying, and the text
// names the file whose lock it wanted.
MSG(MsgSupp, TooManyTrysGetLock, 4, 1, 33, 268, "Too many trys to get lock %file%.");
// All three parameters describe one token: its index, the type wanted and the type found. The JSON
// rows share generic code 36.
MSG(MsgSupp, JSONErrorTokenNotExpected, 3, 3, 36, 312, "JSON error: token not expected type. Token number %index% Expected type %expected% Observed type %observed%.");
// Uses the same parameter names as the row above with another meaning: expected and observed are
// parent indexes here, not types. Passing type names would give a sentence that makes no sense.
MSG(MsgSupp, JSONErrorTokenDoesNot, 3, 3, 36, 313, "JSON error: token does not have the expected parent. Token number %index% Expected parent index %expected% Observed parent index %observed%.");
// Concerns the size of the input, not its syntax: well-formed text may still hold more tokens than
// the limit. Subcodes 315 and 316 cover bad syntax and input that ends too early.
MSG(MsgSupp, JSONErrorParseFailedInput, 3, 1, 36, 314, "JSON error: parse failed, input has too many tokens. Limit is %limit%.");
MSG(MsgSupp, JSONErrorParseFailedBad, 3, 0, 36, 315, "JSON error: parse failed, bad syntax.");
MSG(MsgSupp, JSONErrorParseFailedMissing, 3, 0, 36, 316, "JSON error: parse failed, missing tokens.");
// The quotation marks around the key name are part of the text, so tname is passed bare. The index
// says in which token the key was looked for.
MSG(MsgSupp, JSONErrorNotFoundKey, 3, 2, 36, 317, "JSON error: not found key name \"%tname%\" in token at index %index%.");
// For a setting whose name is not known at all. The two rows after it are for a known setting with
// a value out of range.
MSG(MsgSupp, UnknownConfigurable, 3, 1, 1, 319, "Unknown configurable: %conf%");
// The lower half of a pair; the digits in the names are the subcodes 320 and 321. The wording
// refuses values below minVal, so minVal itself is allowed: with a minimum of 5, 4 is refused and
// 5 is not.
MSG(MsgSupp, ConfigurableConfigCannotSetValue320, 3, 2, 1, 320, "Configurable '%config%' cannot be set to a value less than '%minVal%'.");
// The upper half of the pair. It takes maxVal where the other takes minVal, so the caller must
// change the parameter along with the entry.
MSG(MsgSupp, ConfigurableConfigCannotSetValue321, 3, 2, 1, 321, "Configurable '%config%' cannot be set to a value greater than '%maxVal%'.");
// Another option help text. Long and short spelling are kept together inside the %' and '% marks,
// which stops any of it from being read as a parameter.
MSG(MsgSupp, CreateStrictCCreatesNew, 1, 0, 0, 322, "%'--create-strict (-C)'%: creates new users found in LDAP, only if they would have access.");
// For a key that is absent from the manifest. A key that is present but has an empty value has its
// own row, 340.
MSG(MsgSupp, KeyRequiredExtensionManifest, 3, 1, 36, 339, "The \"%tname%\" key is required in the extension manifest.");
// The key was found here, which is why the text speaks of the value; tname still holds the key's
// name, as in the row above.
MSG(MsgSupp, ValueEmptyRequiredExtensionManifest, 3, 1, 36, 340, "The \"%tname%\" value is empty. It is required in the extension manifest.");
MSG(MsgSupp, KeyExpectedHaveValueType, 3, 1, 36, 341, "The key \"%tname%\" was expected to have a value with the type of \"%expected%\", but was \"%observed%\".");
// Looks options up by code, so the parameter is the number and not an option's spelling. Severity
// 4 and generic code 33 mark it as a program error, not a user's.
MSG(MsgSupp, OptionCodeNotFoundList, 4, 1, 33, 348, "Option code %code% not found in list.");
// The parameter is called ilist, not index as in the JSON rows; a value set under the other name
// would not reach this text.
MSG(MsgSupp, ListIndexNotValid, 4, 1, 33, 349, "List index %ilist% is not valid.");
// Covers both ends in one message, unlike the pair 320 and 321, and therefore needs three
// parameters: the value, the minimum and the maximum.
MSG(MsgSupp, InvalidRangeValueMustBetween, 3, 3, 1, 351, "Invalid range for '%value%'. Must be between '%min%' and '%max%'.");
// The two spaces before the detail are part of the text. The parser's own explanation goes into
// error unchanged.
MSG(MsgSupp, ManifestFileFailedParse, 3, 1, 36, 357, "Manifest file failed to parse:  %error%");
// Unlike TooManyTrysGetLock, this reports a lock that failed with a system message, so trying
// again is not what it suggests. It has severity 3 where that row has 4.
MSG(MsgSupp, UnrecoverableLockError, 3, 2, 33, 366, "Unrecoverable lock error '%file%' (%errmsg%).");
// The signing and package rows, 375 to 378, have severity 3 with generic code 0. A handler that
// looks at the generic code alone would not see them as errors.
MSG(MsgSupp, RequiredFileSigningMissingNot, 3, 1, 0, 375, "Required file '%keyfile%' for signing is missing or not accessible.");
// The library's own reason is the single parameter; the text does not name the operation that was
// under way.
MSG(MsgSupp, InternalErrorSSLLibrary, 3, 1, 0, 376, "Internal error with SSL library (%reason%).");
// Says that the signature could not be read as one. The next row is for a signature that was read
// but does not fit the package, which is why it advises checking authenticity.
MSG(MsgSupp, ExtensionPackageSignatureFileHas, 3, 0, 0, 377, "Extension package signature file has wrong format.");
MSG(MsgSupp, InstallationFailureExtensionPackageDoes, 3, 0, 0, 378, "Installation failure: Extension package does not match with its signature file, verify package authenticity and integrity.");
// The good outcome among the signing rows, with severity 1 where the failures have 3.
MSG(MsgSupp, ExtensionPackagedSuccessfully, 1, 0, 0, 379, "Extension packaged successfully.");
// First of five rows on renaming, 392 to 396. Three speak of a file and two of a directory, and
// the parameter is named file or dir to match.
MSG(MsgSupp, RenameTemporaryNameFailed, 3, 1, 0, 392, "Rename of %file% to temporary name failed.");
MSG(MsgSupp, RenameDirectoryCreationFailed, 3, 1, 0, 393, "Rename directory creation for %file% failed.");
MSG(MsgSupp, RenameDirectoryRemovalFailed, 3, 1, 0, 394, "Rename directory removal for %file% failed.");
MSG(MsgSupp, RenameDirectorySearchFailed, 3, 1, 0, 395, "Rename directory search for %dir% failed.");
// The parameter is dir, as in the search row above it, because a directory stands in the way and
// not a file.
MSG(MsgSupp, RenameFailedDirectoryNotEmpty, 3, 1, 0, 396, "Rename failed, directory %dir% not empty.");
// The function name is literal text, and curlerr takes the explanation. Generic code 38 classes it
// with the network failures although it belongs to the support group.
MSG(MsgSupp, CurlEasyPerformFailed, 3, 1, 38, 437, "curl_easy_perform() failed: %curlerr%");
// Two bracketed parts follow the status, one with a message and one with the raw response on a
// line of its own. The sentence stands without either, yet all three names count.
MSG(MsgSupp, AWSRejectedCommand, 3, 3, 38, 438, "AWS rejected command: %status%[: %errMsg%][\n%response%]");
// Generic code 38 follows the two rows above, whose answers come over the network; the JSON errors
// further up have 36.
MSG(MsgSupp, XMLParseError, 3, 1, 38, 439, "XML parse error: %xmlErr%");
// The source of the text promised in md5.h: with algo "MD5" it reads "Failed to initialise MD5
// digester!". The algorithm is a parameter, so other digests can use the same entry.
MSG(MsgSupp, FailedInitialiseDigester, 4, 1, 33, 442, "Failed to initialise %algo% digester!");
// Subcode 440 stands after 442 here and in the table below. Row order carries no meaning: an entry
// is identified by its numbers.
MSG(MsgSupp, IterationConfigHistoryIteration, 1, 0, 0, 440, "%'--iteration'%: Config history iteration.");
// This row and the other Help rows, subcodes 120 to 130, have no line in the entries table. They
// can be used by name, but Entries, Count and Find do not cover them.
MSG(MsgSupp, HelpChange, 1, 0, 0, 120, "%'--change (-c)'%: specifies the changelist to use for the command.");
// The word in the option's help must agree with what the option parser accepts, because the
// spelling here is plain text and nothing ties the two together.
MSG(MsgSupp, HelpMax, 1, 0, 0, 121, "%'--max (-m)'%: specifies the maximum number of objects.");
// The square brackets in --tab[=N] are inside the %' and '% marks and so belong to the literal
// spelling; they are not a bracketed part as in the translation row above.
MSG(MsgSupp, HelpTab, 1, 0, 0, 122, "%'--tab[=N] (-T)'%: Align output to tab stops.");
// Has no short spelling, unlike the other Help rows around it. The N in the text is a placeholder
// for the reader and not a parameter.
MSG(MsgSupp, HelpUseStreamChange, 1, 0, 0, 123, "%'--use-stream-change=N'%: specifies to use the streamview at or before change N.");
// The Help rows from here on describe options of the trust command; the long help for the same
// letters is in the MsgTrust group. A change of an option's meaning has to be made in both texts.
MSG(MsgSupp, HelpValue, 1, 0, 0, 124, "%'--value (-i)'%: installs the given fingerprint.");
MSG(MsgSupp, HelpDelete, 1, 0, 0, 125, "%'--delete (-d)'%: removes an existing trusted fingerprint.");
MSG(MsgSupp, HelpStatus, 1, 0, 0, 126, "%'--status (-l)'%: lists the known fingerprints.");
// Opposite of HelpNo: one answers the prompts with yes, the other with no. The trust usage text
// allows one of them at a time.
MSG(MsgSupp, HelpYes, 1, 0, 0, 127, "%'--yes (-y)'%: accepts prompts automatically.");
MSG(MsgSupp, HelpForce, 1, 0, 0, 128, "%'--force (-f)'%: forces the replacement of a mismatched fingerprint.");
MSG(MsgSupp, HelpNo, 1, 0, 0, 129, "%'--no (-n)'%: refuses prompts automatically.");
// Does not do anything by itself: it redirects another option, such as listing or deleting, to the
// replacement fingerprint.
MSG(MsgSupp, HelpReplacement, 1, 0, 0, 130, "%'--replacement (-r)'%: applies the command to the replacement fingerprint.");

// Subsystem 3: remote procedure calls and network transports.
MSG(MsgRpc, PartnerExitedUnexpectedly, 3, 0, 38, 1, "Partner exited unexpectedly.");
// Takes a full address, whereas the TCP and SSL listen rows name a service. Subcode 2 is not used
// in this group, so the numbering goes from 1 to 3.
MSG(MsgRpc, ListenFailed, 3, 1, 38, 3, "Listen %address% failed.");
// About a call whose required argument did not arrive. It has no parameter, so it does not tell
// which position was empty.
MSG(MsgRpc, RequiredPositionalParameterMissing, 3, 0, 38, 5, "Required positional parameter missing.");
// The other end answered, but not with this protocol. That separates it from the connect failures,
// where there was no other end to talk to.
MSG(MsgRpc, RpcTransportPartnerNotQuarnelClient, 3, 0, 38, 6, "RpcTransport: partner is not a Quarnel client/server.");
// The general failure of a remote operation, for use when no more exact entry fits; it adds just
// the operation's name.
MSG(MsgRpc, OperationFailed, 3, 1, 38, 7, "Operation '%operation%' failed.");
// The connection ended or failed inside a message, so what was read cannot be used. The text is
// printed without a full stop.
MSG(MsgRpc, RpcTransportPartialMessageRead, 3, 0, 38, 8, "RpcTransport: partial message read");
// Severity 4 with an exclamation mark, as in the row below: the program used a connection in the
// wrong state, and the network itself did nothing wrong.
MSG(MsgRpc, CantConnectExistingConnection, 4, 0, 38, 9, "Can't connect an existing connection!");
// A connection over standard input and output is given to the process by whoever started it, so it
// cannot be used to call out.
MSG(MsgRpc, CantMakeOutboundConnectionVia, 4, 0, 38, 10, "Can't make outbound connection via stdio!");
// Has no parameter, since at this point no peer is known. The listen row names its service and the
// connect row its host.
MSG(MsgRpc, TCPConnectionAcceptFailed, 3, 0, 38, 11, "TCP connection accept failed.");
// The first parameter tells the direction: host for connecting out, service for listening. The SSL
// rows below follow the same division.
MSG(MsgRpc, TCPConnectFailed, 3, 1, 38, 12, "TCP connect to %host% failed.");
// Name lookup failed, so no connection was tried; TCPConnectFailed is for a host that was found
// but could not be reached.
MSG(MsgRpc, HostUnknown, 3, 1, 38, 13, "%host%: host unknown.");
MSG(MsgRpc, TCPListenFailed, 3, 1, 38, 14, "TCP listen on %service% failed.");
// Receive and send failures have separate rows without parameters. Details of the system error
// have to come from another message, such as NetError.
MSG(MsgRpc, TCPReceiveFailed, 3, 0, 38, 15, "TCP receive failed.");
MSG(MsgRpc, TCPSendFailed, 3, 0, 38, 16, "TCP send failed.");
// Pairs with HostUnknown: the address has a host and a service part, and each has its own message
// when it cannot be resolved.
MSG(MsgRpc, ServiceUnknown, 3, 1, 38, 17, "%service%: service unknown.");
// Found before sending, on this side. The matching case for incoming messages is
// RpcTransportMessageOverLimit, which gives sizes and has severity 3 where this has 4.
MSG(MsgRpc, RpcBufferTooBigSend, 4, 0, 38, 18, "Rpc buffer too big to send!");
// The partner asked for a function that this side has not registered; the name is shown because
// that is what has to be looked up in the dispatch tables.
MSG(MsgRpc, InternalFunctionUnregistered, 4, 1, 38, 19, "Internal function '%function%' unregistered!");
// Another case of wrong order in the calling code: the endpoint has to be opened before a
// connection is attempted.
MSG(MsgRpc, ConnectionAttemptUnopenedRpc, 4, 0, 38, 20, "Connection attempt on unopened rpc!");
// Distinct from TCPReceiveFailed: the client broke the wait off on purpose, and the network did
// not fail.
MSG(MsgRpc, TCPReceiveInterruptedClient, 3, 0, 38, 21, "TCP receive interrupted by client.");
// The parameter is service although the text speaks of a port number, because the number arrives
// as the service part of the address.
MSG(MsgRpc, TCPPortNumberOutRange, 3, 1, 38, 22, "TCP port number %service% is out of range.");
// The second line gives the user something to do, so it is part of the text with its line break
// and tab. A connection that times out has its own row, 83.
MSG(MsgRpc, SSLConnectFailedRemoveSSL, 3, 2, 38, 23, "SSL connect to %host% failed %error%.\n\tRemove SSL protocol prefix from ZVPORT or fix the TLS settings.");
// This and the next rows repeat the TCP set for SSL: listen, receive, send. Subcodes 24 to 26
// stand for what 14 to 16 are for plain TCP.
MSG(MsgRpc, SSLListenFailed, 3, 1, 38, 24, "SSL listen on %service% failed.");
MSG(MsgRpc, SSLReceiveFailed, 3, 0, 38, 25, "SSL receive failed.");
MSG(MsgRpc, SSLSendFailed, 3, 0, 38, 26, "SSL send failed.");
// There is no TCP row for a failed close; SSL needs one because closing exchanges messages with
// the partner and can go wrong.
MSG(MsgRpc, SSLCloseFailed, 3, 0, 38, 27, "SSL close failed.");
// The operation itself is not named, only the service it was tried on.
MSG(MsgRpc, InvalidOperationSSL, 3, 1, 38, 28, "Invalid operation for SSL on %service%.");
MSG(MsgRpc, FailCreateCtx, 3, 1, 38, 29, "Fail create ctx on %service%.");
// The transport is being closed down, so a read or write that fails now is a result of that and
// not a new fault of the network.
MSG(MsgRpc, SSLReadWriteFailedSince, 3, 0, 38, 30, "SSL read/write failed since in Shutdown.");
// The mismatch seen from the client: it uses SSL and the server does not.
// FailedClientConnectServerUsing, subcode 33, is the reverse case.
MSG(MsgRpc, FailedClientSSLConnectionSetup, 3, 0, 38, 31, "Failed client SSL connection setup, server not using SSL.");
// Fails before any connection, for the whole process, which fits severity 4 where the failed
// connection rows have 3.
MSG(MsgRpc, FailedInitializeSSLLibrary, 4, 0, 38, 32, "Failed to initialize SSL library.");
// Unlike its reverse, subcode 31, this one tells the user what to change: the second line asks for
// the protocol prefix in ZVPORT.
MSG(MsgRpc, FailedClientConnectServerUsing, 3, 0, 38, 33, "Failed client connect, server using SSL.\nClient must add SSL protocol prefix to ZVPORT.");
MSG(MsgRpc, UnableGenerateCertificatePrivateKey, 4, 0, 38, 34, "Unable to generate certificate or private key for server.");
// Depends on how the program was built, not on its settings, so no change of configuration can
// cure it.
MSG(MsgRpc, TryingUseSSLWhenSSL, 4, 0, 38, 35, "Trying to use SSL when SSL library has not been compiled into program.");
// Both file names are literal. Either one missing is enough for the message, because a certificate
// and its key are useful only together.
MSG(MsgRpc, EitherPrivatekeyTxtCertificateTxt, 4, 0, 38, 36, "Either privatekey.txt or certificate.txt files do not exist.");
// The whole text is the parameter, so this entry lends its number and classification to a message
// that was made elsewhere.
MSG(MsgRpc, Errortext, 3, 1, 38, 37, "%errortext%");
// The server's view of a client that connects without SSL, which is why the advice is addressed to
// the client. A plain failure with a reason is subcode 80 and a timeout is 81.
MSG(MsgRpc, SSLConnectionAcceptFailedClient, 3, 1, 38, 38, "SSL connection accept failed %error%.\n\tClient must add SSL protocol prefix to ZVPORT.");
// One row for several operations: the operation's name is filled in, and the limit is given in
// seconds. Compare TCPReceiveBelowMinimumRate, which is about speed and not duration.
MSG(MsgRpc, TCPExceededMaximumConfiguredDuration, 3, 2, 38, 39, "TCP %operation% exceeded maximum configured duration of %seconds% seconds.");
// The token is derived from the public key, so without the key there is none; the text names the
// missing input, not the final product.
MSG(MsgRpc, UnableGetPublicKeyToken, 4, 0, 38, 40, "Unable to get public key for token generation.");
// Joins two conditions, a variable that is not set and one that points to no valid directory,
// because the user has to look at the same setting for both.
MSG(MsgRpc, ZVSSLDIRNotDefinedDoesNot, 4, 0, 38, 41, "ZVSSLDIR not defined or does not reference a valid directory.");
// Concerns the permissions of the directory or of the files in it. Ownership is a separate test
// with its own row, 44.
MSG(MsgRpc, ZVSSLDIRDirectoryKeyCertificateFiles, 4, 0, 38, 42, "ZVSSLDIR directory or key and certificate files not secure.");
// Here the files being present is the obstacle, the opposite of EitherPrivatekeyTxtCertificateTxt:
// existing credentials are not overwritten, and the user must remove them first.
MSG(MsgRpc, ZVSSLDIRContainsCredentialsPleaseRemove, 4, 0, 38, 43, "ZVSSLDIR contains credentials, please remove key and certificate files.");
// Speaks of the effective user, so a process that runs under another identity than its starter is
// judged by the identity it acts with.
MSG(MsgRpc, ZVSSLDIRCredentialsFilesNotOwned, 4, 0, 38, 44, "ZVSSLDIR or credentials files not owned by Quarnel process effective user.");
// For the dates of a certificate that could be read. When the date cannot be read at all, subcode
// 47 applies.
MSG(MsgRpc, CertificateDateRangeInvalid, 4, 0, 38, 45, "Certificate date range invalid.");
MSG(MsgRpc, SSLCredentialsDoNotExist, 4, 0, 38, 46, "SSL credentials do not exist.");
// Severity 3 against the 4 of the rows around it: the certificate may still serve, and what failed
// is finding out when it ends.
MSG(MsgRpc, FailedGetCertificateSExpiration, 3, 0, 38, 47, "Failed to get certificate's expiration date.");
// Shown when a key has not been seen before. The last sentence is bracketed together with its line
// break, so the message reads whole without the command hint. The three parameters are host, key
// and cmd.
MSG(MsgRpc, AuthenticityHostCantEstablishedMay, 3, 3, 38, 48, "The authenticity of '%host%' can't be established,\nthis may be your first attempt to connect to this ZVPORT.\nThe fingerprint for the key sent to your client is\n%key%[\nTo allow connection use the '%cmd%' command.]");
// For a known address that now shows another key, as against the first contact in the row above.
// The parameters are the same three, so a caller can choose the entry by the state of the trust
// file alone.
MSG(MsgRpc, WARNINGZVPORTIDENTIFICATIONHASCHANGED, 3, 3, 38, 49, "******* WARNING ZVPORT IDENTIFICATION HAS CHANGED! *******\nIt is possible that someone is intercepting your connection\nto the Quarnel ZVPORT '%host%'\nIf this is not a scheduled key change, then you should contact\nyour Quarnel administrator.\nThe fingerprint for the mismatched key sent to your client is\n%key%[\nTo allow connection use the '%cmd%' command.]");
// Seen through a server in between: it names that server, while the party whose verification
// failed is called just the target.
MSG(MsgRpc, CannotForwardRequestTargetFailed, 3, 1, 38, 50, "%server% cannot forward your request; target failed SSL/trust verification.");
// The minimum is a parameter, so raising the requirement does not touch this text.
MSG(MsgRpc, SSLLibraryMustLeastVersion, 3, 1, 38, 51, "SSL library must be at least version %sslversion%.");
// Ends with a colon and is not a finished sentence: the cause is expected to follow as another
// message.
MSG(MsgRpc, ProxyUnableCommunicateRemoteServer, 3, 0, 38, 52, "Proxy unable to communicate with remote server:");
// The bound fits a signed 32-bit count of seconds: 24855 days are 2,147,472,000 seconds, while one
// day more gives 2,147,558,400, which is above 2,147,483,647. The number is written into the text,
// so it must change together with the check.
MSG(MsgRpc, CertificateConfigTxtInvalidEX, 3, 1, 38, 53, "Certificate config.txt: invalid EX value \"%exValue%\", must be number > 0 and <= 24855 days.");
// The accepted words are listed literally in the text; a new unit would have to be added here too.
// The bad value is not shown, unlike in the EX row.
MSG(MsgRpc, CertificateConfigTxtInvalidUNITS, 3, 0, 38, 54, "Certificate config.txt: invalid UNITS value, must be either secs, mins, hours, or days.");
// The key was readable but is of another kind than RSA, so creating the file again with the same
// kind of key would not help.
MSG(MsgRpc, FailLoadKeyNotType, 3, 0, 38, 55, "Fail load key, not of type RSA.");
// The detail is enclosed in braces inside the bracketed part. The braces are printed characters;
// the brackets mark the part without which the first line still reads whole.
MSG(MsgRpc, SSLProtocolErrorFixTLS, 3, 2, 38, 56, "SSL protocol error (fix the TLS settings): %protocolHost%[\n\t    {%protocolError%}].");
// The subcode jumps from 56 to 61. The gap has no effect, since entries are found by comparing
// codes and not by position.
MSG(MsgRpc, SelectCallFailedError, 3, 1, 38, 61, "Select call failed with error: %error%.");
// Setting up and using the wake-up socket have separate rows, 62 and 63. Both name the function,
// because the same socket error may come from several steps.
MSG(MsgRpc, FailSetupWakeUpSocket, 3, 2, 38, 62, "Fail to setup wake-up socket during %function% with error: %error%.");
MSG(MsgRpc, FailWakeUpAttemptError, 3, 2, 38, 63, "Fail wake-up attempt in %function% with error: %error%.");
// The zvzk socket has severity 4 at set-up, while failures to send or receive on it later have 3.
MSG(MsgRpc, FailSetupZvzkSocketDuring, 4, 2, 38, 64, "Fail to setup zvzk socket during %function% with error: %error%.");
// Sending and receiving take just the error, without a function name, because the direction
// already says where it happened.
MSG(MsgRpc, FailSendZvzkSocketError, 3, 1, 38, 65, "Fail to send on zvzk socket with error: %error%.");
MSG(MsgRpc, FailReceiveZvzkSocketError, 3, 1, 38, 66, "Fail to receive on zvzk socket with error: %error%.");
// The text states the consequence as well as the cause: losing this connection ends the process,
// hence severity 4.
MSG(MsgRpc, ClusterLifelineConnectionZvzkClosed, 4, 0, 38, 67, "Cluster lifeline connection to zvzk closed, must shutdown.");
// The numbered parameters have an order: state1 is what the function needs and state2 what it
// found. Swapping them would turn the message round.
MSG(MsgRpc, ZvzkConnectionStateIncorrectExpected, 3, 3, 38, 68, "zvzk connection state incorrect for %function%, expected %state1%, found %state2%");
// Same wording and parameters as the zvzk set-up row, for a different kind of socket; the subcode,
// 69 against 64, tells them apart.
MSG(MsgRpc, FailSetupUnixDomainSocket, 4, 2, 38, 69, "Fail to setup Unix-domain socket during %function% with error: %error%.");
// About the server's own address and therefore severity 4. A bad address given to a client has
// other entries, such as HostUnknown.
MSG(MsgRpc, ZVPORTServerNotValid, 4, 1, 38, 70, "ZVPORT for this server is not valid: %zvport%.");
MSG(MsgRpc, CannotFindHostnameUseZVPORT, 4, 0, 38, 71, "Cannot find hostname to use for ZVPORT.");
MSG(MsgRpc, CannotConnectZvzk, 4, 0, 38, 72, "Cannot connect to zvzk.");
// The parameter place holds whatever identifies the servers that were tried; the text does not say
// in what form.
MSG(MsgRpc, ZvzkUnableRegisterZookeeperServers, 4, 1, 38, 73, "zvzk unable to register with Zookeeper Servers: %place%.");
MSG(MsgRpc, RpcPartnerViolatedMessageOrdering, 4, 0, 38, 74, "Rpc: partner violated message ordering rules for %func%.");
// The number goes from 74 to 76. This general row has no parameter; the rows after it narrow the
// cause to a malformed certificate, a wrong subject or a broken chain.
MSG(MsgRpc, CertificateFailedValidation, 4, 0, 38, 76, "Certificate failed validation.");
MSG(MsgRpc, CertificateMalformed, 4, 0, 38, 77, "Certificate is malformed.");
// Both sides of the comparison are shown, the subject in the certificate and the address that was
// asked for, so the user can see which one is wrong.
MSG(MsgRpc, CertificateSSubjectDoesntMatch, 3, 2, 38, 78, "Certificate's subject (%subject%) doesn't match ZVPORT (%port%).");
// The certificate itself may be in order while one of its issuers is not; severity 3 here, against
// 4 for the two general certificate rows 76 and 77.
MSG(MsgRpc, CertificateChainFailedValidation, 3, 0, 38, 79, "Certificate chain failed validation.");
// The long parameter names differ from those of subcode 38, which has a plain error. Values set
// for one of these messages do not fill the other.
MSG(MsgRpc, SSLConnectionAcceptFailed, 3, 2, 38, 80, "SSL connection accept failed %acceptFailedError% %failReason%.");
// Split from the row above so that a slow client can be told from a failed handshake; a timeout
// has no further reason to give, so there is one parameter.
MSG(MsgRpc, SSLConnectionAcceptFailedTimeout, 3, 1, 38, 81, "SSL connection accept failed (timeout) %acceptTimeoutError%.");
// The reason is bracketed, with its braces and the space before it, so the sentence ends properly
// without it. The names hostFailed and connectFailedError are specific to this row.
MSG(MsgRpc, SSLConnectFailed, 3, 3, 38, 82, "SSL connect to %hostFailed% failed %connectFailedError%[ {%failReason%}].");
// The name hostTimeout, like hostFailed and hostEOF in the rows next to it, belongs to this
// message alone; a parameter called host would not be picked up.
MSG(MsgRpc, SSLConnectTimedOut, 3, 1, 38, 83, "SSL connect to %hostTimeout% timed out.");
// The partner ended the stream, and this side answers by closing too. That makes it a report of
// what is being done, not just of what happened.
MSG(MsgRpc, SSLReceivedEOFClosingConnection, 3, 1, 38, 84, "SSL received EOF from %hostEOF%, closing connection.");
// The name of the setting is a parameter, so one entry serves whichever limit was exceeded. The
// length announced by the partner and the limit are both shown, to help choose a new value.
MSG(MsgRpc, RpcTransportMessageOverLimit, 3, 3, 38, 100, "RpcTransport: partner sent a message of %length% bytes, over the limit of %limit% bytes (%tunable%).");
// Guards the sum and not a single message: variables can arrive in pieces that are each small
// enough but together exceed the limit. "Would hold" says that the pieces were not all accepted.
MSG(MsgRpc, PartialVariablesOverLimit, 3, 3, 38, 101, "Partner sent variables in pieces that would hold %length% bytes, over the limit of %limit% bytes (%tunable%).");
// Here both setting names are written into the text, because both limits were exceeded and the
// parameters are needed for the three sizes. If a setting is renamed, this text has to follow.
MSG(MsgRpc, RpcTransportMessageOverLimits, 3, 3, 38, 110, "RpcTransport: partner sent a message of %length% bytes, over both limits: %messageLimit% bytes for a message (rpc.message.maxsize) and %fileDataLimit% bytes for one that carries file data (rpc.filedata.maxsize).");
// Tells a slow connection from a dead one: data did arrive, but less than the rate demands. With a
// rate of 100, for instance, 500 bytes in 10 seconds are 50 per second and too few.
MSG(MsgRpc, TCPReceiveBelowMinimumRate, 3, 3, 38, 111, "TCP receive brought %bytes% bytes in %seconds% seconds, below the minimum of %rate% bytes per second (net.minrate).");
// Bounds a whole answer, not one message, so it reports the totals and the last function received.
// The command, the bound, the two totals and that function make five parameters.
MSG(MsgRpc, AnswerOverBound, 3, 5, 38, 112, "The answer to '%command%' was broken off past its bound of %bound%: the server sent %messages% messages, %bytes% bytes, the last %function%.");

// Subsystem 4: server infrastructure (the entries the client tests).
MSG(MsgDb, RequestTooLargeOverSee, 3, 1, 35, 32, "Request too large (over %maxResults%); see '%'zv help maxresults'%'.");
// No limit is named, because the server ran out of memory and not of an allowance. That is the
// difference from the row above it, which points to a setting.
MSG(MsgDb, RequestTooLargeServerMemory, 4, 0, 39, 33, "Request too large for server memory (try later?).");
// Needs both the path and the root, since the path may look right until it is compared with the
// root.
MSG(MsgDb, PathNotUnderClientS, 3, 2, 3, 39, "Path '%path%' is not under client's root '%root%'.");
// The rows from here to subcode 49 check one field of a specification. They share the parameter
// field and generic code 1, so a caller can change the finding and keep the rest.
MSG(MsgDb, TooManyEntriesField, 3, 1, 1, 42, "Too many entries for field '%field%'.");
// The list of allowed values is passed ready made in text, so the entry suits fields with any
// choice of values.
MSG(MsgDb, ValueFieldMustOne, 3, 2, 1, 43, "Value for field '%field%' must be one of %text%.");
MSG(MsgDb, WrongNumberWordsField, 3, 1, 1, 44, "Wrong number of words for field '%field%'.");
// For a known field that is absent. UnknownFieldName is the reverse: a field that is present but
// not known. Subcode 46 between them is not used.
MSG(MsgDb, MissingRequiredField, 3, 1, 1, 45, "Missing required field '%field%'.");
MSG(MsgDb, UnknownFieldName, 3, 1, 1, 47, "Unknown field name '%field%'.");
// Type and option problems name the bad word as well as the field, so each has two parameters.
MSG(MsgDb, UnknownTypeTypeFieldField, 3, 2, 1, 48, "Unknown type '%type%' for field '%field%'.");
MSG(MsgDb, UnknownOptionOptionFieldField, 3, 2, 1, 49, "Unknown option '%option%' for field '%field%'.");
// The least specific of the form errors: it shows the text that could not be read, without naming
// a field or a line.
MSG(MsgDb, SyntaxError, 3, 1, 1, 50, "Syntax error in '%value%'.");
// Meant to go with another message, since it gives the place and not the nature of the error.
MSG(MsgDb, ErrorDetectedLine, 3, 1, 1, 51, "Error detected at line %line%.");
// The outer apostrophes are printed, and the inner %' and '% mark the command as literal text. The
// limit is thus the one parameter.
MSG(MsgDb, TooManyRowsScannedOver, 3, 1, 35, 61, "Too many rows scanned (over %maxScanRows%); see '%'zv help maxscanrows'%'.");
// Shows the value in apostrophes although its own quotation mark is unbalanced; the two kinds of
// mark must not be confused when reading the output.
MSG(MsgDb, NoMatchingEndQuote, 3, 1, 1, 63, "No matching end quote in '%value%'.");
// The three dots are the wildcard that matches across path components, quoted as literal text.
// Several of them on both sides multiply the ways in which a path and a view can overlap.
MSG(MsgDb, ExcessiveCombinationsWildcardPathMaps, 3, 0, 39, 73, "Excessive combinations of wildcard %'...'% in path and maps.");

// Subsystem 6: server command messages (the entries the client tests).
MSG(MsgDm, JobDeleted, 1, 1, 0, 268, "Job %job% deleted.");
// The bracket holds two beginnings parted by a bar: "xyz - no such changelist." when argc is used,
// "No such changelist." otherwise. The name has No twice because both beginnings are in it.
MSG(MsgDm, NoNoSuchChangelist, 2, 1, 17, 365, "[%argc% - no|No] such changelist.");
// Has no parameter on purpose in its wording: it does not say which operation or which right was
// lacking.
MSG(MsgDm, DontHavePermissionOperation, 3, 0, 6, 41, "You don't have permission for this operation.");
// The text was not a number that can name a changelist. A well-formed number without a changelist
// is the next row.
MSG(MsgDm, InvalidChangelistNumber, 3, 1, 1, 14, "Invalid changelist number '%change%'.");
// The text is general, but the parameter is called change, so the value to pass is a changelist.
MSG(MsgDm, Unknown, 3, 1, 2, 26, "%change% unknown.");
// Shows the host the client is bound to, not the one the user is on.
MSG(MsgDm, ClientClientCanOnlyUsed, 3, 2, 6, 95, "Client '%client%' can only be used from host '%host%'.");
// The path has to begin with a client or a depot name. The client's name is given so that the user
// can see the expected beginning.
MSG(MsgDm, MustReferClientDepot, 3, 2, 2, 100, "%path% - must refer to client '%client%' or a depot.");
// The command to run is literal between the %' and '% marks, so the user's name is the sole
// parameter.
MSG(MsgDm, AccessUserUserHasNot, 3, 1, 6, 123, "Access for user '%user%' has not been enabled by '%'zv protect'%'.");
// Severity 4 where the rows about users' input have 3: a chunk map is program data, and the three
// parameters say where it came from, which file it describes and what is wrong.
MSG(MsgDm, ChunkMapFormatErrorSource, 4, 3, 35, 146, "Chunk map format error: '%source%', '%file%', '%error%'");
// One entry for every kind of specification: domainType is the kind and domainName the name, so
// the kind must be passed as a word that can start the sentence.
MSG(MsgDm, Saved, 1, 2, 0, 226, "%domainType% %domainName% saved.");
// Path and revision stand side by side without a separator, so the revision has to bring its own:
// "//depot/a" and "#3" give "//depot/a#3". The same holds for the many rows below with two
// adjoining parameters.
MSG(MsgDm, DepotFileDepotRevActionChangeType, 1, 5, 0, 235, "%depotFile%%depotRev% - %action% %change% (%type%)");
// Two such pairs, one for the target and one for the source. With the action that makes five
// parameters.
MSG(MsgDm, From, 1, 5, 0, 261, "%depotFile%%workRev% - %action% from %fromFile%%fromRev%");
// The word sync is literal and follows the action. The next row has it before the action; they
// differ in that order alone, and the digits in the names are the subcodes.
MSG(MsgDm, Sync262, 1, 5, 0, 262, "%depotFile%%workRev% - %action%/%'sync'% from %fromFile%%fromRev%");
// Subcode 263, with sync first. SyncUsingBaseRemapped further down is the longer form of this row
// and not of 262.
MSG(MsgDm, Sync263, 1, 5, 0, 263, "%depotFile%%workRev% - %'sync'%/%action% from %fromFile%%fromRev%");
// Takes no revision: the exclusive opening stands in the way whatever the revision is.
MSG(MsgDm, CantExclusiveFileAlreadyOpened, 1, 2, 0, 286, "%depotFile% - can't %action% exclusive file already opened");
// Two actions appear: action is what was wanted and badAction what the file is already open for.
// Swapping them gives a sentence that is readable and wrong.
MSG(MsgDm, CantAlreadyOpened, 1, 3, 0, 287, "%depotFile% - can't %action% (already opened for %badAction%)");
// Shares its parameters with CurrentlyOpened and Opened, so the three differ in wording and code:
// reopened is a change, the other two are states or results.
MSG(MsgDm, Reopened, 1, 3, 0, 292, "%depotFile%%workRev% - reopened for %action%");
MSG(MsgDm, CurrentlyOpened, 1, 3, 0, 293, "%depotFile%%workRev% - currently opened for %action%");
MSG(MsgDm, Opened, 1, 3, 0, 296, "%depotFile%%workRev% - opened for %action%");
// First of eight rows for giving up an opened file. They show haveRev and not workRev, since what
// remains is the revision the client has.
MSG(MsgDm, Abandoned, 1, 3, 0, 314, "%depotFile%%haveRev% - was %action%, abandoned");
MSG(MsgDm, Cleared, 1, 3, 0, 315, "%depotFile%%haveRev% - was %action%, cleared");
MSG(MsgDm, Deleted316, 1, 3, 0, 316, "%depotFile%%haveRev% - was %action%, deleted");
MSG(MsgDm, Reverted, 1, 3, 0, 317, "%depotFile%%haveRev% - was %action%, reverted");
// The four unlocked rows repeat the four above with 4 added to the subcode: abandoned 314 and 318,
// cleared 315 and 319, deleted 316 and 320, reverted 317 and 321.
MSG(MsgDm, UnlockedAbandoned, 1, 3, 0, 318, "%depotFile%%haveRev% - was %action%, unlocked and abandoned");
MSG(MsgDm, UnlockedCleared, 1, 3, 0, 319, "%depotFile%%haveRev% - was %action%, unlocked and cleared");
MSG(MsgDm, UnlockedDeleted, 1, 3, 0, 320, "%depotFile%%haveRev% - was %action%, unlocked and deleted");
MSG(MsgDm, UnlockedReverted, 1, 3, 0, 321, "%depotFile%%haveRev% - was %action%, unlocked and reverted");
// Three bracketed parts, each starting with its own semicolon, so leaving one out leaves no stray
// mark. Including the user, the type and the change there are five parameters.
MSG(MsgDm, ReopenedUserType, 1, 5, 0, 322, "%depotFile%%workRev% - reopened[; user %user%][; type %type%][; %change%]");
// A comparison line: a local path on the left, a depot path with its revision on the right.
MSG(MsgDm, Vs, 1, 3, 0, 325, "%localPath% - vs %fromFile%%fromRev%");
// Base file and base revision are in separate brackets, so the text allows a base without a
// revision. The two types and both path and revision pairs bring the count to seven.
MSG(MsgDm, MergeUsingBase, 1, 7, 0, 326, "%localPath% - %baseType%/%headType% merge %fromFile%%fromRev%[ using base %baseFile%][%baseRev%]");
// The short form without a base; MergingUsingBase is the one that names it.
MSG(MsgDm, Merging, 1, 3, 0, 327, "%localPath% - merging %fromFile%%fromRev%");
// The sync results from here on pair the depot file with the local path. Most show depotRev, the
// revision being brought to the client.
MSG(MsgDm, Added, 1, 3, 0, 340, "%depotFile%%depotRev% - added as %localPath%");
// Uses haveRev, as a deletion removes what the client had. The digits keep it apart from
// Deleted316, which is about an opened file.
MSG(MsgDm, Deleted341, 1, 3, 0, 341, "%depotFile%%haveRev% - deleted as %localPath%");
// Replacing, updating and refreshing share their parameters and have separate entries, so code
// that looks at the entry can tell the cases apart without reading the text.
MSG(MsgDm, Replacing, 1, 3, 0, 342, "%depotFile%%depotRev% - replacing %localPath%");
// The file stays as it is because the user has it open. Its revision is therefore workRev and the
// local path is not shown.
MSG(MsgDm, OpenedCantDeleted, 1, 3, 0, 343, "%depotFile%%workRev% - is opened for %action% and can't be deleted");
MSG(MsgDm, OpenedCantReplaced, 1, 3, 0, 344, "%depotFile%%workRev% - is opened for %action% and can't be replaced");
MSG(MsgDm, Updating, 1, 3, 0, 345, "%depotFile%%depotRev% - updating %localPath%");
MSG(MsgDm, Refreshing, 1, 3, 0, 346, "%depotFile%%depotRev% - refreshing %localPath%");
// Here the action is left out, which makes two parameters; OpenedNotChanged, just below, is the
// same news with the action named.
MSG(MsgDm, OpenedNotBeingChanged, 1, 2, 0, 347, "%depotFile%%workRev% - is opened and not being changed");
MSG(MsgDm, OpenedNotChanged, 1, 3, 0, 348, "%depotFile%%workRev% - is opened for %action% - not changed");
// The work revision is newer than the one asked for, so there is nothing to bring; again two
// parameters and no action.
MSG(MsgDm, OpenedLaterRevisionNotChanged, 1, 2, 0, 349, "%depotFile%%workRev% - is opened at a later revision - not changed");
// Names one user and has severity 3 and generic code 2. NoNoSuchUser in the next row is the milder
// form, 2 and 17, for an argument that matched nobody.
MSG(MsgDm, UserDoesntExist, 3, 1, 2, 358, "User %user% doesn't exist.");
MSG(MsgDm, NoNoSuchUser, 2, 1, 17, 366, "[%argc% - no|No] such user(s).");
// The rows with generic code 17 have severity 2 and the optional argc: an argument that selects
// nothing is reported, but not as an error of severity 3.
MSG(MsgDm, FileFileNotClientView, 2, 1, 17, 367, "[%argc% - file(s)|File(s)] not in client view.");
// Uses the same two beginnings as the other argc rows, so a path outside the user's rights is
// reported in the manner of one that does not exist.
MSG(MsgDm, ProtectedProtectedNamespaceAccessDenied, 2, 1, 17, 370, "[%argc% - protected|Protected] namespace - access denied.");
// Concerns the depot. FileFileNotClient376 and 396 concern the client, where the file may well
// exist on the server.
MSG(MsgDm, NoNoSuchFile, 2, 1, 17, 375, "[%argc% - no|No] such file(s).");
// Identical to subcode 396 in everything but the subcode, hence the digits in the names. Code that
// wants to recognise the message has to allow for both entries.
MSG(MsgDm, FileFileNotClient376, 2, 1, 17, 376, "[%argc% - file(s)|File(s)] not on client.");
MSG(MsgDm, FileFileNotClient396, 2, 1, 17, 396, "[%argc% - file(s)|File(s)] not on client.");
// The long form of From: its five parameters, then a base file, a base revision and the original
// path, each in its own brackets, eight in all. The opening bracket part includes the space before
// the words.
MSG(MsgDm, UsingBaseRemapped, 1, 8, 0, 424, "%depotFile%%workRev% - %action% from %fromFile%%fromRev%[ using base %baseFile%][%baseRev%][ (remapped from %remappedFrom%)]");
// The base is required in this text and stands outside brackets. Without a base the row to use is
// Merging, subcode 327.
MSG(MsgDm, MergingUsingBase, 1, 5, 0, 425, "%localPath% - merging %fromFile%%fromRev% using base %baseFile%%baseRev%");
// Adds the same three bracketed parts to Sync263 that UsingBaseRemapped adds to From, so both have
// eight parameters.
MSG(MsgDm, SyncUsingBaseRemapped, 1, 8, 0, 427, "%depotFile%%workRev% - %'sync'%/%action% from %fromFile%%fromRev%[ using base %baseFile%][%baseRev%][ (remapped from %remappedFrom%)]");
// The limit is in seconds, unlike maxOpenFiles below, which is a number of files. Both rows point
// to the help page of the setting with a literal command.
MSG(MsgDm, OperationTookTooLongOver, 3, 1, 35, 453, "Operation took too long (over %maxLockTime% seconds); see '%'zv help maxlocktime'%'.");
// Describes the table as a whole and not a user's rights in it, so there is nothing to fill in.
MSG(MsgDm, ProtectionsTableEmpty, 3, 0, 35, 456, "Protections table is empty.");
MSG(MsgDm, OpeningTooManyFilesOver, 3, 1, 35, 500, "Opening too many files (over %maxOpenFiles%); see '%'zv help maxopenfiles'%'.");
// The stream checks have different generic codes: 3 for a parent or import path, 1 for a loop, 2
// for a missing stream and 0 for the two format rows.
MSG(MsgDm, InvalidParentFieldCheckStream, 3, 1, 3, 542, "Invalid parent field '%parent%'. Check stream, parent and type.");
// An import path may be well formed and still fail here, since the depot must also be accessible.
// ImportedPathRequiresLeadingSlashes is about the form.
MSG(MsgDm, ImportPathNotUnderAccessible, 3, 1, 3, 544, "Import path '%depotFile%' is not under an accessible depot.");
// A parent chain that comes back to itself has no first stream to name, so the text has no
// parameter.
MSG(MsgDm, StreamHierarchyEndlessLoop, 3, 0, 1, 549, "Stream hierarchy in endless loop!");
// Two streams are named: name is the one that could not be found, stream the one whose ancestry
// was being followed.
MSG(MsgDm, MissingStreamNameStreamHierarchy, 3, 2, 2, 575, "Missing stream '%name%' in stream hierarchy for '%stream%'.");
// The pattern //depotname/string is literal text for the user to imitate; the one parameter is the
// stream as given.
MSG(MsgDm, StreamNotCorrectFormatDepotname, 3, 1, 0, 576, "Stream '%stream%' is not the correct format of '//depotname/string'");
// Opposite demands are made here and in the next row: a view path must be relative, an imported
// one must start with slashes. Both texts end in a space that belongs to them.
MSG(MsgDm, ViewMustRelativeNotContain, 3, 1, 0, 578, "View '%view%' must be relative and not contain leading slashes ");
MSG(MsgDm, ImportedPathRequiresLeadingSlashes, 3, 1, 0, 579, "Imported path '%view%' requires leading slashes in full depot path ");
// Like Saved, works for several kinds of specification through domainType, but the name is passed
// as domain here and not as domainName.
MSG(MsgDm, HasBeenUnloadedMustReloaded, 3, 2, 36, 702, "%domainType% %domain% has been unloaded, and must be reloaded to be used.");
// The client is in order and its stream is not, so both are named, and the user is offered two
// ways out.
MSG(MsgDm, ClientCannotUsedUnloadedStream, 3, 2, 36, 748, "Client %client% cannot be used with unloaded stream %stream%, switch to another stream or reload it.");
// Subcode 903 is the highest in the catalogue. MapLineTable::Dump prints a reason's code masked
// with 0x3FF, that is its low ten bits, which can hold 0 to 1023.
MSG(MsgDm, InternalError, 4, 1, 33, 903, "Internal error: %text%");

// Subsystem 7: server messages (the entries the client tests).
MSG(MsgServer, ClientSideOperationFailedCommand, 3, 0, 34, 29, "Client side operation(s) failed.  Command aborted.");
// For a known command that was used wrongly. An unknown command is subcode 26, with the same
// advice at the end.
MSG(MsgServer, IllegalCommandUsageTryZv, 3, 0, 1, 329, "Illegal command usage.  Try '%'zv help'%' for info.");
// Names the variable as literal text. PasswordInvalid is the short form without that hint and has
// generic code 4, not 36.
MSG(MsgServer, QuarnelPasswordZVPASSWDInvalidUnset, 3, 0, 36, 21, "Quarnel password (%'ZVPASSWD'%) invalid or unset.");
// A property of the connection: the client has to be set up for unicode, whatever the command is.
MSG(MsgServer, UnicodeServerPermitsOnlyUnicode, 3, 0, 36, 22, "Unicode server permits only unicode enabled clients.");
MSG(MsgServer, UnknownCommandTryZvHelp, 3, 0, 1, 26, "Unknown command.  Try '%'zv help'%' for info.");
MSG(MsgServer, PasswordInvalid, 3, 0, 4, 38, "Password invalid.");
// This row and the next have severity 1 although they speak of illegal names: they are lines of
// information output, not failures of a command.
MSG(MsgServer, UserNameIllegal, 1, 1, 0, 110, "User name: %user% (illegal)");
MSG(MsgServer, ClientNameIllegal, 1, 1, 0, 112, "Client name: %client% (illegal)");
// Ends an editing session in which the specification stayed wrong; the reasons have been given
// before, so it has severity 1 and no parameter.
MSG(MsgServer, SpecificationNotCorrectedGivingUp, 1, 0, 0, 124, "Specification not corrected -- giving up.");
// Generic code 1, as in the two rows on the security level: the user has to do something first. An
// expired session or password has 4 instead.
MSG(MsgServer, PasswordMustSetBeforeAccess, 3, 0, 1, 307, "Password must be set before access can be granted.");
// Expired and logged out are two entries with the same numbers apart from the subcode, 312 and
// 318, so a client that offers a new login has to look for both.
MSG(MsgServer, SessionHasExpiredPleaseLogin, 3, 0, 4, 312, "Your session has expired, please %'login'% again.");
MSG(MsgServer, SessionLoggedOutPleaseLogin, 3, 0, 4, 318, "Your session was logged out, please %'login'% again.");
// The password exists but must be replaced because of the server's rules. The next row refuses the
// use of a password in that place altogether and names the login command.
MSG(MsgServer, SecurityLevelServerRequiresPassword, 3, 0, 1, 321, "The security level of this server requires the password to be reset.");
MSG(MsgServer, PasswordNotAllowedServerSecurity, 3, 0, 1, 322, "Password not allowed at this server security level, use '%'zv login'%'.");
// A heading that says which kind of specification is wrong; the exact fault is left to messages
// such as the MsgDb field rows.
MSG(MsgServer, ErrorSpecification, 3, 1, 4, 323, "Error in %domain% specification.");
// The sentence ends with free text from message after two spaces. The framework has an entry of
// the same name in its own group, so the group must be written out when either is meant.
MSG(MsgServer, ClientTooOldUseServer, 3, 1, 1, 428, "Client is too old to use this server.  %message%");
MSG(MsgServer, PasswordHasExpiredPleaseChange, 3, 0, 4, 455, "Your password has expired, please change your password.");
// The address has a host but no port part. A port that is present and out of range is
// TCPPortNumberOutRange in MsgRpc.
MSG(MsgServer, NetworkAddressDoesNotInclude, 3, 1, 1, 672, "This network address '%addr%' does not include a port name or number.");
// The command stands in ordinary apostrophes without the %' and '% marks found in the rows above;
// the count is 0 in either case.
MSG(MsgServer, MultiFactorAuthenticationRequiredRun, 3, 0, 36, 891, "Multi factor authentication required! Run 'zv login2'.");

// Subsystem 8: client-side messages.
MSG(MsgClient, ConnectServerFailedCheckZVPORT, 3, 0, 38, 1, "Connect to server failed; check $ZVPORT.");
// Says that the connection is being given up, which fits severity 4; the cause has to come from an
// earlier message.
MSG(MsgClient, FatalClientErrorDisconnecting, 4, 0, 34, 2, "Fatal client error; disconnecting!");
MSG(MsgClient, UnknownFlagTryHelp, 3, 0, 1, 3, "Unknown flag.  Try ? for help.");
// A writable file may hold work that was never opened, so it is left alone and named.
// CantOverwriteExistingFile is the stricter case, where any existing file is in the way.
MSG(MsgClient, CantClobberWritableFile, 3, 1, 34, 4, "Can't clobber writable file %file%");
// The parameter is the file that needed the directory, not the directory itself.
MSG(MsgClient, CantCreateDirectory, 3, 1, 34, 5, "can't create directory for %file%");
// The input ended while an answer was awaited, so there is no reply to act on; it is an error and
// not taken as a default.
MSG(MsgClient, EOFReadingTerminal, 3, 0, 34, 6, "EOF reading terminal.");
// Shows the type and not the file, because the refusal depends on the type alone.
MSG(MsgClient, CantEditTypeFile, 3, 1, 34, 7, "%type% - can't edit this type of file!");
// Both variable names are printed with their dollar signs; setting either one would satisfy the
// condition in the text.
MSG(MsgClient, NoMergeProgramSpecifiedZVMERGE, 3, 0, 34, 8, "No merge program specified with $ZVMERGE or $MERGE.");
// Names two paths: the file that was to be added and the directory where the symlink stands. Like
// FileCantAdded it has severity 1.
MSG(MsgClient, SymlinkFileCantAdded, 1, 2, 34, 9, "%file% - symlink at '%dir%', file can't be added.");
// The four ToolServer rows follow the order of work: starting it, building a command for it and
// sending the command, so the number shows how far it came.
MSG(MsgClient, CouldNotStartAnotherToolServer, 3, 0, 34, 10, "Could not start another ToolServer.  Tool is running under ToolServer.");
MSG(MsgClient, CouldNotStartToolServer, 3, 0, 34, 11, "Could not start ToolServer.");
MSG(MsgClient, CouldNotCreateCommandSend, 3, 0, 34, 12, "Could not create command to send to ToolServer.");
MSG(MsgClient, CouldNotSendCommandToolServer, 3, 0, 34, 13, "Could not send command to ToolServer.");
// No parameters and severity 4. The server's lack of memory is reported with
// RequestTooLargeServerMemory in MsgDb, so the two sides can be told apart.
MSG(MsgClient, OutMemory, 4, 0, 34, 14, "Out of memory!");
MSG(MsgClient, CouldNotFindApplication, 4, 0, 34, 15, "Could not find application!");
// The length rule is in the text itself: exactly four characters, so three or five are both
// refused.
MSG(MsgClient, EDITORSIGNATUREMust4Characters, 4, 0, 34, 16, "EDITOR_SIGNATURE must be 4 characters exactly!");
// Subcode 17 is not used. From here to 28 come the texts of the resolve dialogue, with severity 1
// because they are questions and counts, not failures.
MSG(MsgClient, MustResolveManually, 1, 0, 34, 18, "Must resolve manually.");
MSG(MsgClient, NonTextFileMerge, 1, 0, 34, 19, "Non-text file merge.");
// The four counts are independent numbers, filled in under the names yours, theirs, both and
// conflicting.
MSG(MsgClient, DiffChunksYoursTheirsBoth, 1, 4, 34, 20, "Diff chunks: %yours% yours + %theirs% theirs + %both% both + %conflicting% conflicting");
// Without a common base there is no telling whose change a difference is, so one total replaces
// the four counts of the row above.
MSG(MsgClient, DiffChunksBetweenYoursTheirs, 1, 1, 34, 21, "Diff chunks: %chunks% between yours and theirs (no common base)");
// Ends in a colon and a space, as the answer is typed on the same line. The letters in parentheses
// are what the reply code has to accept, so text and code must be changed together.
MSG(MsgClient, AcceptEditEDiffD, 1, 1, 34, 22, "Accept(a) Edit(e) Diff(d) Merge (m) Skip(s) Help(?) [%mergeDefault%]: ");
// Asked when the merged file still contains conflict markers. The three confirm rows differ in the
// reason for asking, and each wants y or n.
MSG(MsgClient, ThereStillChangeMarkersConfirm, 1, 0, 34, 23, "There are still change markers: confirm accept (y/n)? ");
// Asked about accepting the merge while there are edits of the user's own: 'ae' is the reply that
// would keep those.
MSG(MsgClient, UseAeIndicateOriginalEdits, 1, 0, 34, 24, "Use 'ae' to indicate original edits: confirm accept merge (y/n)? ");
// Warns that accepting loses the user's changes, where the marker question warns of an unfinished
// merge.
MSG(MsgClient, OverridesChangesConfirmAcceptY, 1, 0, 34, 25, "This overrides your changes: confirm accept (y/n)? ");
// The choice for files that cannot be merged: there is no plain (a) or (m), just taking theirs or
// yours, written at and ay.
MSG(MsgClient, AcceptAySkipHelp, 1, 1, 34, 26, "Accept (at/ay) Skip (s) Help (?) [%mergeDefault%]: ");
// The row above with editing added: et and ey edit theirs or yours, as there is no merged result
// to edit.
MSG(MsgClient, AcceptAyEditEtEy, 1, 1, 34, 27, "Accept (at/ay) Edit (et/ey) Skip (s) Help (?) [%mergeDefault%]: ");
// Has the same four parameters as DiffChunksYoursTheirsBoth, so one set of counts can fill either
// text.
MSG(MsgClient, NonTextDiffYoursTheirs, 1, 4, 34, 28, "Non-text diff: %yours% yours + %theirs% theirs + %both% both + %conflicting% conflicting");
// The data came in from outside in serialised form and could not be read back;
// DataReceivedOutBoundaries, at the end of the group, is the other entry about bad data.
MSG(MsgClient, InvalidMarshalledDataSuppliedInput, 3, 0, 34, 29, "Invalid marshalled data supplied as input.");
// The first type is what was found and type2 what is used instead. Assuming41 has a fourth
// parameter for a modified type, and the digits in the names are the subcodes.
MSG(MsgClient, Assuming30, 1, 3, 34, 30, "%file% - %type%, assuming %type2%.");
// Reverses the roles of the row above: type is the one that is used and type2 the one given up.
// Copying parameters from one to the other would swap the meaning.
MSG(MsgClient, UsingInstead, 1, 3, 34, 31, "%file% - using %type% instead of %type2%");
// The type of the file is what prevents adding it, so it is named; severity 1 as in
// SymlinkFileCantAdded.
MSG(MsgClient, FileCantAdded, 1, 2, 34, 32, "%file% - %type% file can't be added.");
MSG(MsgClient, ZeroconfResolvedNamePort, 3, 2, 38, 33, "Zeroconf resolved '%name%' to '%port%'.");
// Refuses whatever the state of the file is, writable or not, where CantClobberWritableFile
// depends on the file being writable.
MSG(MsgClient, CantOverwriteExistingFile, 3, 1, 34, 34, "%file% - can't overwrite existing file.");
MSG(MsgClient, FileDoesNotExist, 3, 1, 34, 35, "%file% - file does not exist.");
// The ticket is the whole output with nothing around it, so a script can read the line as it is.
MSG(MsgClient, Ticket, 1, 1, 0, 36, "%ticket%");
// Shows both digests after the comparison failed. The wording leaves open which side is wrong: the
// content may have changed on the way or may have been bad on the server already.
MSG(MsgClient, CorruptedDuringTransferBadServer, 3, 3, 34, 37, "%clientFile% corrupted during transfer (or bad on the server) %clientDigest% vs %serverDigest%");
// The permitted path is shown next to the refused file. PathNotUnderClientS in MsgDb is a
// different test, against the client's root.
MSG(MsgClient, FileNotInsidePermittedFilesystem, 3, 2, 34, 38, "File %clientFile% is not inside permitted filesystem path %clientPath%");
// The maximum is a parameter, and the setting that raises it, filesys.bufsize, is literal text.
MSG(MsgClient, CommandLineTooLongMaximum, 3, 1, 34, 39, "Command line too long. Maximum length is %maxLineLen%. This length can be increased by setting filesys.bufsize in ZVCONFIG or using -v.");
// Names neither the file nor the cause; SysError from MsgOs is the entry that can carry both.
MSG(MsgClient, ErrorOpeningFile, 3, 0, 34, 40, "Error opening file.");
// Assuming30 with one more parameter, modified, in parentheses. These are printed characters and
// not an optional part, so an empty value would leave "()".
MSG(MsgClient, Assuming41, 1, 4, 34, 41, "%file% - %type%, assuming %type2% (%modified%).");
// Severity 4, unlike InvalidCharset in MsgSupp: the name comes from the client's settings, and
// without a charset no text can be translated.
MSG(MsgClient, UnknownZVCHARSET, 4, 1, 34, 42, "Unknown ZVCHARSET %charset%.");
// Tells the user that the work is not lost: the edited file is left in place and its name is
// given.
MSG(MsgClient, EditedFileKeptDueErrors, 3, 1, 34, 43, "Edited File %file% kept due to errors.");
// Stops a server from starting, because its files need working locks; it does not concern the
// client's own files.
MSG(MsgClient, FileLockingCheckFailedQuarnel, 3, 0, 34, 44, "File locking check failed, Quarnel server can not run.");
MSG(MsgClient, FailedChangeDirecitory, 3, 1, 34, 45, "Failed to change to direcitory '%dir%'.");
// An existing tree is reported with its directory, so that the command is seen to have done
// nothing there.
MSG(MsgClient, NothingDoExistingDvcsTree, 3, 1, 34, 46, "Nothing to do - existing dvcs tree at %dir%");
// The search for a server directory ended without a result, so there is no path to show.
MSG(MsgClient, NoServerRootFound, 3, 0, 34, 47, "No server root found");
// The 2015 in the name is taken from the text and is not a subcode, which is 48. The text starts
// with a line break, so it is set off from what was printed before.
MSG(MsgClient, ZvdServerFailedInitialize2015, 3, 0, 34, 48, "\nzvd server failed to initialize.  A 2015.1 or later zvd server\nmust be in your path and runable.");
// The remote server has to allow cloning; the setting in parentheses belongs to that server and
// not to the client.
MSG(MsgClient, RemoteServerNotConfiguredClone, 3, 1, 34, 49, "Remote server '%port%' not configured to clone (server.allowfetch).");
MSG(MsgClient, NotValidMainlineStreamName, 3, 1, 34, 50, "'%path%' is not a valid mainline stream name.");
// A progress line, severity 1, among the errors of the clone command.
MSG(MsgClient, Cloning, 1, 1, 34, 51, "Cloning from '%port%'...");
// Goes with the row below: this one states the fact, the next gives the command with the same user
// and port filled in.
MSG(MsgClient, UserNotCurrentlyLoggedPort, 3, 2, 34, 52, "'%user%' is not currently logged in to '%port%'");
// Begins in lower case and is a continuation of the row above. The parameters are those of that
// row, so both can be filled from the same values.
MSG(MsgClient, RunZvUPLogin, 3, 2, 34, 53, "run 'zv -u %user% -p %port% login' to authenticate");
// The words in angle brackets are for the reader. A path needs both a depot and a stream part, so
// one that stops after the depot cannot be given a stream name.
MSG(MsgClient, RemoteMapEntryCannotAllocated, 3, 1, 34, 54, "Remote map entry '%path%' cannot be allocated a stream name:\nClone requires at least //<depotname>/<streamname>/ on the left hand side of the map\n");
MSG(MsgClient, RemoteCloneSpecInvalid, 3, 0, 34, 55, "Remote clone spec invalid!");
// A clone is taken from a single depot; depots holds the list of those found, so the user can see
// which ones to separate.
MSG(MsgClient, RemoteSpecReferencesMultipleDepots, 3, 1, 34, 56, "Remote spec references multiple depots on the left hand side of map : %depots%");
// The server answered but does not know the remote specification, so the name is at fault and not
// the connection.
MSG(MsgClient, RemoteServerPortDoesNot, 3, 2, 34, 57, "Remote server '%port%' does not have a remote spec '%remote%'");
// The Filepath rows give four separate reasons for refusing a path: no mapping, too wide, a
// wildcard in the middle and forbidden characters.
MSG(MsgClient, FilepathCannotMapped, 3, 1, 34, 58, "Filepath '%path%' cannot be mapped");
MSG(MsgClient, FilepathTooWideOpen, 3, 1, 34, 59, "Filepath '%path%' is too wide open");
MSG(MsgClient, FilepathContainsEmbeddedWildcard, 3, 1, 34, 60, "Filepath '%path%' contains embedded wildcard");
MSG(MsgClient, FilepathContainsIllegalCharacters, 3, 1, 34, 61, "Filepath '%path%' contains illegal characters [@%#*]");
// The two cache rows are opposites: this one refuses a second entry of the same name, the next one
// reports that there is none.
MSG(MsgClient, RemoteAlreadyCached, 3, 1, 34, 62, "Remote '%remote%' is already cached");
MSG(MsgClient, NoRemoteCache, 3, 0, 34, 63, "No remote in cache");
// Both permitted spellings are in the text, so any other value of the flag leads here.
MSG(MsgClient, CaseFlagMustSetC0C1, 3, 0, 34, 64, "CaseFlag must be set to -C0 or -C1");
MSG(MsgClient, UnicodeMustSet01, 3, 0, 34, 65, "Unicode must be set to 0 or 1");
// The count is meant for a successful fetch: severity 1, with the number of changes first and of
// file revisions second.
MSG(MsgClient, ChangeContainingTotalFileRevision, 1, 2, 34, 66, "%changes% change(s) containing a total of %revs% file revision(s) were successfully fetched.");
// The helper object is tied to one server at a time. This row and the next differ in whether the
// server it already has is local or remote.
MSG(MsgClient, ServerHelperApiAlreadyRefersLocalQuarnel, 3, 0, 34, 67, "ServerHelperApi already refers to a local Quarnel Server.");
MSG(MsgClient, ServerHelperApiAlreadyRefersRemoteQuarnel, 3, 0, 34, 68, "ServerHelperApi already refers to a remote Quarnel Server.");
// The alias rows have generic code 1, a user's mistake, where most rows of the group have 34. The
// alias is shown in full, as the faulty place is not located any closer.
MSG(MsgClient, AliasSyntaxErrorExtraEquals, 3, 1, 1, 69, "Alias syntax error: extra equals sign in '%alias%'");
// Together with the row above this sets the rule: an alias has exactly one equals sign in the
// place they check, neither none nor a second one.
MSG(MsgClient, AliasSyntaxErrorMissingEquals, 3, 1, 1, 70, "Alias syntax error: missing equals sign in '%alias%'");
MSG(MsgClient, AliasDefinitionExceedsComplexityLimit, 3, 1, 1, 71, "Alias definition '%alias%' exceeds the complexity limit of %limit%.");
// The definition could be split but no command was left in it; it is not a matter of syntax, so
// the wording differs from the rows around it.
MSG(MsgClient, AliasDefinitionDoesNotContain, 3, 1, 1, 72, "Alias definition '%alias%' does not contain the command to run.");
// Narrows the error to one word: arg is the part that was not understood and alias the definition
// it stands in.
MSG(MsgClient, AliasSyntaxErrorArgNot, 3, 2, 1, 73, "Alias syntax error: '%arg%' not understood in '%alias%'.");
// Concerns a redirection character in a place where none is expected, so the character is passed
// in redirChar and the definition in alias.
MSG(MsgClient, AliasSyntaxErrorUnexpectedCharacter, 3, 2, 1, 74, "Alias syntax error: unexpected character '%redirChar%' found in alias '%alias%'.");
// One input and one output redirection are allowed, and each excess has its own row, 75 and 76.
MSG(MsgClient, AliasSyntaxErrorMultipleInput, 3, 1, 1, 75, "Alias syntax error: multiple input redirections were found in alias '%alias%'.");
MSG(MsgClient, AliasSyntaxErrorMultipleOutput, 3, 1, 1, 76, "Alias syntax error: multiple output redirections were found in alias '%alias%'.");
MSG(MsgClient, AliasSyntaxErrorUnrecognizedRedirection, 3, 1, 1, 77, "Alias syntax error: unrecognized redirection syntax in alias '%alias%'.");
// An empty list and not an error: severity 1, and generic code 34 in place of the 1 of the syntax
// rows.
MSG(MsgClient, HaveNoAliasesDefined, 1, 0, 34, 78, "You have no aliases defined.");
// The transformation is absent here. One that is present but empty is the next row, which has no
// parameter and so cannot show the alias.
MSG(MsgClient, AliasSyntaxErrorNoTransformation, 3, 1, 1, 79, "Alias syntax error: no transformation found in '%alias%'.");
MSG(MsgClient, AliasSyntaxErrorEmptyTransformation, 3, 0, 1, 80, "Alias syntax error: empty transformation not allowed.");
MSG(MsgClient, AliasSyntaxErrorAliasDefinition, 3, 0, 1, 81, "Alias syntax error: alias definition incomplete.");
// The three zvsubst rows state its rules: exactly two arguments, input redirected and output
// redirected. None of them shows the alias.
MSG(MsgClient, AliasSyntaxErrorZvsubstShould, 3, 0, 1, 82, "Alias syntax error: zvsubst should have exactly two arguments.");
MSG(MsgClient, AliasSyntaxErrorZvsubstInput, 3, 0, 1, 83, "Alias syntax error: zvsubst input should be redirected.");
MSG(MsgClient, AliasSyntaxErrorZvsubstOutput, 3, 0, 1, 84, "Alias syntax error: zvsubst output should be redirected");
// The last resort of the syntax rows, for a definition that fits none of the more exact messages.
MSG(MsgClient, AliasSyntaxErrorNotUnderstood, 3, 1, 1, 85, "Alias syntax error: '%alias%' not understood.");
// The parameter is cmd and not alias: the user typed a command, and no definition was found for
// it.
MSG(MsgClient, ThereNoAliasWhichApplies, 3, 1, 1, 86, "There is no alias which applies to '%cmd%'.");
MSG(MsgClient, AliasSyntaxErrorNoPattern, 3, 1, 1, 87, "Alias syntax error: no pattern found in '%alias%'");
// The action is filled in as a verb, as in "Can't delete modified file x", so it must be passed in
// its basic form.
MSG(MsgClient, CantModifiedFile, 3, 2, 34, 88, "Can't %action% modified file %file%");
// Has the same text and parameter as MsgScript::ProgrammingError. The groups keep them apart:
// subsystem 8 with generic code 34 here, subsystem 17 with 33 there.
MSG(MsgClient, ProgrammingError, 4, 1, 34, 89, "Programming error:  %err%");
// A rule on the address: http and https are the two accepted protocols. The address is not
// repeated in the message.
MSG(MsgClient, CantNavigateURLProtocolMust, 3, 0, 34, 90, "Can't navigate to URL: protocol must either be http or https!");
// The notice for an address that is to be opened, with severity 1.
MSG(MsgClient, NavigateURL, 1, 1, 34, 91, "Navigate to URL: %url%");
// Speaks of the user's directory through keydir. The ZVSSLDIR rows of MsgRpc make a similar
// complaint but name the variable and not the path.
MSG(MsgClient, DirectoryPrivateKeyCertificateNot, 3, 1, 34, 92, "Directory with private key and certificate '%keydir%' is not secure.");
MSG(MsgClient, DirectoryNotEmpty, 3, 1, 34, 93, "Directory %directory% is not empty.");
MSG(MsgClient, CantRevertMovedFileSince, 3, 3, 34, 94, "Can't revert moved file %file%\nsince the original file %directory%\nis now a directory which contains more than just the moved file.\nRemove all files from %directory% and try again.");
// Three rows for a type code that cannot be used: the code as a whole, its line ending flag or its
// uncompress flag. They have severity 4 and generic code 4, as the code comes from a program and
// not from a person.
MSG(MsgClient, BadFiletypeCode, 4, 1, 4, 95, "Bad filetype code: %type%");
// Shows the flag as well as the complete code, because the flag is one part of it and the rest may
// be valid.
MSG(MsgClient, BadLineEndingFlagFiletype, 4, 2, 4, 96, "Bad line ending flag (%flag%) in filetype code: %type%");
MSG(MsgClient, BadUncompressFlagFiletypeCode, 4, 2, 4, 97, "Bad uncompress flag (%flag%) in filetype code: %type%");
// The JSON rows follow the order of checking: not valid JSON (98), valid but without a result key
// (99), with a result that is not allowed (100). Each shows the raw response in blob.
MSG(MsgClient, AltSyncErrorInvalidJSONResponse, 3, 1, 34, 98, "AltSync Error: Invalid JSON response: %blob%");
MSG(MsgClient, AltSyncErrorJSONResponseMissing, 3, 1, 34, 99, "AltSync Error: JSON response missing 'result' key: %blob%");
MSG(MsgClient, AltSyncErrorJSONResponseContains, 3, 1, 34, 100, "AltSync Error: JSON response contains invalid 'result' value: %blob%");
// For an error that the agent itself reports; its words go into err unchanged.
MSG(MsgClient, AltSyncError, 3, 1, 34, 101, "AltSync Error: %err%");
MSG(MsgClient, AltSyncErrorCannotPassthroughAltSync, 3, 1, 34, 102, "AltSync Error: Cannot passthrough AltSync command: %cmd%");
// A matter of how the library was built, so no setting will help; the next row is for a build that
// has the support but cannot start the agent.
MSG(MsgClient, AltSyncErrorZVAPINotBuilt, 3, 0, 34, 103, "AltSync Error: ZVAPI was not built with AltSync support.");
MSG(MsgClient, AltSyncErrorFailedStartAltSync, 3, 0, 34, 104, "AltSync Error: Failed to start AltSync agent.");
// The received data did not fit the limits it was expected to keep; there is no parameter to say
// by how much.
MSG(MsgClient, DataReceivedOutBoundaries, 3, 0, 34, 105, "Data received out of boundaries.");

// Subsystem 10: help texts of the trust command.
MSG(MsgTrust, TrustEstablishTrustSSLConnection, 1, 0, 0, 0, "\n\ttrust -- Establish trust of an SSL connection\n\n\tzv trust [ -l -y -n -d -f -r -i <fingerprint> ]\n\n\tEstablish trust of an SSL connection.  This client command manages\n\tthe zv trust file.  This file contains fingerprints of the keys\n\treceived on ssl connections.  When an SSL connection is made, this\n\tfile is examined to determine if the SSL connection has been used\n\tbefore and if the key is the same as a previously seen key for that\n\tconnection.  Establishing trust with a connection prevents undetected\n\tcommunication interception (man-in-the-middle) attacks.\n\n\tMost options are mutually exclusive.  Only the -r and -f options\n\tcan be combined with the others.\n\n\tThe -l flag lists existing known fingerprints.\n\n\tWithout options, this command will make a connection to a server\n\tand examine the key if present, if one cannot be found this command\n\twill show a fingerprint and ask if this connection should be trusted.\n\tIf a fingerprint exists and does not match, an error that a possible\n\tsecurity problems exists will be displayed.\n\n\tThe -y flag will cause prompts to be automatically accepted.\n\n\tThe -n flag will cause prompts to be automatically refused.\n\n\tThe -d flag will remove an existing trusted fingerprint.\n\n\tThe -f flag will force the replacement of a mismatched fingerprint.\n\n\tThe -i flag will allow a specific fingerprint to be installed.\n\n\tThe -r flag specifies that a replacement fingerprint is to be\n\taffected.  Replacement fingerprints can be used in anticipation\n\tof a server replacing its key.  If a replacement fingerprint\n\texists for a connection and the primary fingerprint does not match\n\twhile the replacement fingerprint does, the replacement fingerprint\n\twill replace the primary.  This flag can be combined with -l, -i,\n\tor -d.\n");
// The short usage, shown for wrong arguments: severity 3, where the long help in subcode 0 has 1.
// The words in angle brackets are for the reader and not parameters.
MSG(MsgTrust, ZvPPortTrustY, 3, 0, 0, 1, "zv [ -p port ] trust [ -y -n -d -l -f -r -i <fingerprint> ]\n\tOnly one of -y -n -d -l -i is allowed.\n\tUse zv trust -h for detailed help.\n");
// Says that there is nothing to do, as a connection without SSL has no key to remember; severity
// 1.
MSG(MsgTrust, OnlySSLConnectionsRequireTrust, 1, 0, 0, 2, "Only SSL connections require trust");
// A certificate that vouches for itself proves nothing about the host name, so trust by name is
// refused and the fingerprint remains as the way to trust it.
MSG(MsgTrust, CannotTrustSelfSignedCertificate, 4, 0, 0, 3, "Cannot trust self-signed certificate by hostname!");

// Subsystem 14: the client framework's own messages.
MSG(MsgFramework, Msg1, 1, 1, 0, 1, "%msg%");
// Same text as Msg1, a bare parameter, but severity 4 instead of 1. The caller chooses the entry
// by how grave its own message is.
MSG(MsgFramework, Msg2, 4, 1, 0, 2, "%msg%");
// The version and the application are both filled in, so any program built on the framework can
// use the entry.
MSG(MsgFramework, OnlyLaterServersSupported, 4, 1, 33, 3, "Only %serverVersion% or later servers supported by %application%.");
// The client has a root, but not one that this host can use, so both names are needed to find the
// cause.
MSG(MsgFramework, ClientClientHasNoRoot, 3, 2, 36, 4, "Client '%client%' has no root usable from host '%host%'.");
// Lets a cancellation pass through the same channel as errors; code that wants to stay silent
// about it can look for this entry.
MSG(MsgFramework, OperationCancelledUser, 3, 0, 33, 5, "Operation cancelled by user.");
// Subcode 6 is not used. This row and the next have severity 2, while the two results of a
// comparison after them have 1.
MSG(MsgFramework, DiffErrorMissingFile, 2, 1, 33, 7, "Diff error: missing file -- %file%.");
MSG(MsgFramework, ErrorComparingBinaryFiles, 2, 2, 33, 8, "Error Comparing binary files: %file1% %file2%.");
// Differing is a result and not a failure, so it has severity 1 and generic code 0, as has its
// opposite in the next row.
MSG(MsgFramework, BinaryFilesDiffer, 1, 2, 0, 9, "Binary files differ: %file1% %file2%.");
MSG(MsgFramework, BinaryFilesEquivalent, 1, 2, 0, 10, "Binary files are equivalent: %file1% %file2%.");
MSG(MsgFramework, ErrorLineFieldSpecification, 3, 2, 33, 11, "Error at line %line% of field '%field%' in %domain% specification.");
// This row begins the messages about personal servers and cloning. Most have no parameters, since
// they report the step that failed and leave the cause to others.
MSG(MsgFramework, NoCloneSequenceEntry, 3, 0, 33, 12, "No clone sequence entry.");
MSG(MsgFramework, PersonalServerAlreadyExists, 3, 0, 33, 13, "Personal server already exists.");
// Severity 2, as in the row on remote names below: the entry is rejected for its form, and the
// offending text is given.
MSG(MsgFramework, DepotMappingRequiresTwoForward, 2, 1, 33, 14, "Depot mapping %file% requires two forward slashes.");
MSG(MsgFramework, PersonalServerInitializationStepFailed, 3, 0, 33, 15, "Personal server initialization step failed.");
MSG(MsgFramework, IllegalRemoteSpecName, 2, 1, 33, 16, "Illegal remote spec name: %name%.");
MSG(MsgFramework, PersonalServerCouldNotWritten, 3, 0, 33, 17, "Personal server could not be written.");
MSG(MsgFramework, CouldNotFetchRemote, 3, 0, 33, 18, "Could not fetch from remote.");
MSG(MsgFramework, CouldNotFinalizePersonalServer, 3, 0, 33, 19, "Could not finalize personal server.");
MSG(MsgFramework, ClientTooOldUseServer, 4, 1, 33, 20, "Client too old to use this server.");

// Subsystem 16: graph repository messages (the entries the client tests).
MSG(MsgGraph, CommitTree, 1, 3, 0, 1, "commit %sha%\ntree %tree%\n%description%\n");
// The graph rows repeat names from MsgDm but have no revision after the path, so Opened takes two
// parameters here and three there. The group tells them apart.
MSG(MsgGraph, Opened, 1, 2, 0, 200, "%depotFile% - opened for %action%");
MSG(MsgGraph, Added, 1, 2, 0, 206, "%depotFile% - added as %localPath%");
MSG(MsgGraph, Deleted, 1, 2, 0, 207, "%depotFile% - deleted as %localPath%");
MSG(MsgGraph, Updating, 1, 2, 0, 208, "%depotFile% - updating %localPath%");
// With neither a revision nor an action there is a single parameter left, against two in the MsgDm
// row of the same name.
MSG(MsgGraph, OpenedNotBeingChanged, 1, 1, 0, 209, "%depotFile% - is opened and not being changed");
// Has the action built into the text as delete, so it cannot be used for files opened in another
// way.
MSG(MsgGraph, OpenedDeleteNotChanged, 1, 1, 0, 258, "%depotFile% - is opened for delete -- not changed");
MSG(MsgGraph, Refreshing, 1, 2, 0, 276, "%depotFile% - refreshing %localPath%");

// Subsystem 17: scripting and extensions.
MSG(MsgScript, RuntimeError, 4, 2, 33, 1, "%lang% runtime error:  %error%.");
MSG(MsgScript, ScriptRanOverLimit, 4, 2, 33, 2, "Script ran over %type% limit of %limit%[ %suffix%|].");
// The caller handed over an error object that was in use; running on would mix the earlier error
// with the script's own, so it is refused.
MSG(MsgScript, ErrorObjectPassedScriptingAlready, 4, 0, 33, 3, "Error object passed to scripting already set with an error.");
// Installing, updating and overwriting have separate rows. Updating needs the old version too and
// so has three parameters.
MSG(MsgScript, InstallingExtensionVersion, 1, 2, 0, 4, "Installing extension: %extName%\nVersion: %extVersion%");
// The new version comes first, as toExtVersion, and the old one second, as fromExtVersion.
MSG(MsgScript, UpdatingExtensionVersionPreviousVersion, 1, 3, 0, 5, "Updating extension: %extName%\nVersion: %toExtVersion%\nPrevious version: %fromExtVersion%");
// Gives the revision as well as the name, because several revisions of an extension may exist.
MSG(MsgScript, CouldNotLoadExtensionExtName, 4, 2, 33, 6, "Could not load extension '%extName%', rev '%extRev%'.");
// The extension is there, but the named configuration does not enable it; name, revision and
// configuration are needed to find the switch.
MSG(MsgScript, ExtensionRevConfigCfgNot, 4, 3, 33, 7, "Extension '%name%:%rev%', config '%cfg%' not enabled in its configuration.");
MSG(MsgScript, ExtensionHasCodingError, 4, 3, 33, 8, "Extension '%name%:%rev%' has a coding error:  %err%");
MSG(MsgScript, ProgrammingError, 4, 1, 33, 9, "Programming error:  %err%");
// Same text as the next row with severity 1 instead of 4; the digits in the names are the subcodes
// 10 and 11.
MSG(MsgScript, ClientExtensionMessage10, 1, 2, 0, 10, "Client Extension message (%extName%): %message%");
MSG(MsgScript, ClientExtensionMessage11, 4, 2, 0, 11, "Client Extension message (%extName%): %message%");
// Like the message rows, but the second parameter is question, because an answer is expected.
MSG(MsgScript, ClientExtensionPrompt, 1, 2, 0, 12, "Client Extension prompt (%extName%): %question%");
MSG(MsgScript, CommandRejectedClientExtension, 4, 1, 0, 13, "Command rejected in '%callback%' by client Extension (%extName%).");
MSG(MsgScript, ClientExtensionFailed, 4, 2, 0, 14, "Client Extension (%extName%) failed:  %error%");
// Shares subcode 15 with the next row, and 18 is likewise used twice below. In each case the two
// rows differ in generic code, so the subcode alone does not identify an entry of this group.
MSG(MsgScript, OverwritingExtensionVersion, 1, 2, 0, 15, "Overwriting extension: %extName%\nVersion: %toExtVersion%");
MSG(MsgScript, ErrorLoadingResource, 4, 2, 33, 15, "Error loading resource '%resource%': %error%");
// For a language that is not known by name. The next row is for a version of a language.
MSG(MsgScript, UnknownScriptLanguage, 4, 1, 33, 16, "Unknown script language '%lang%'.");
MSG(MsgScript, UnknownScriptLanguageLangVersion, 4, 1, 33, 17, "Unknown script language '%lang%' version '%ver%'.");
MSG(MsgScript, ExtensionCodingError, 4, 1, 33, 18, "Extension coding error: %err%");
// The second row with subcode 18. It has generic code 0, whereas ExtensionCodingError has 33.
MSG(MsgScript, ExtensionIncompatibleProdSupportsExtProds, 4, 2, 0, 18, "Extension is incompatible with '%prod%', supports '%extProds%'.");
MSG(MsgScript, ScriptExtensionSupportNotPresent, 4, 0, 33, 19, "Script/Extension support not present in this build.");
// The name and the version adjoin without a space, so optVersion has to bring its own separator or
// be empty.
MSG(MsgScript, DeletingExtension, 1, 2, 0, 20, "Deleting extension: %extName%%optVersion%");
// Names the function as literal text; it reports the call itself and not a failure inside it.
MSG(MsgScript, LuaOsExecuteFunctionCalled, 4, 0, 0, 21, "The Lua os.execute() function was called.");
// Two parameters: the organisation's common name on the first line and a description on the
// second. The deleting row is laid out alike.
MSG(MsgScript, InstallingExtensionCertificate, 1, 2, 0, 22, "Installing Extension certificate for %orgCommonName%\n%desc%.");
MSG(MsgScript, DeletingExtensionCertificate, 1, 2, 0, 23, "Deleting Extension certificate for %orgCommonName%\n%desc%.");
MSG(MsgScript, ScriptError, 4, 1, 0, 24, "Script error:  %err%.");

// Subsystem 18: further server messages (the entries the client tests).
MSG(MsgServer2, NoJournalRotationPastDays, 1, 1, 35, 287, "No journal rotation in the past %days% days.");

// Subsystem 19: further server command messages (the entries the client tests).
MSG(MsgDm2, SpecMissingBuiltinField, 3, 1, 33, 6, "Spec is missing builtin field: '%field%'");

// Subsystem 20: setting descriptions (examples).
MSG(MsgConfig, EnablesDebugLoggingDatabase, 1, 0, 0, 435, "Enables debug logging from the database.\n");

#undef MSG

// Repeats the numbers of each listed row in another order: subsystem, subcode, severity, generic
// code, argument count. AnswerOverBound is (3, 5, 38, 112) above and 3, 112, 3, 38, 5 here.
// Nothing ties the two lists together at compile time, so a changed or new row has to be entered
// in both.
static const MsgCatalogEntry entries[] = {
    {&MsgOs::SysError, "MsgOs::SysError", 0, 1, 3, 33, 3},
    {&MsgOs::SysErrorUnknown, "MsgOs::SysErrorUnknown", 0, 2, 3, 33, 3},
    {&MsgOs::NetError, "MsgOs::NetError", 0, 3, 3, 38, 3},
    {&MsgOs::NetErrorUnknown, "MsgOs::NetErrorUnknown", 0, 4, 3, 38, 3},
    {&MsgOs::TooManyHandles, "MsgOs::TooManyHandles", 0, 5, 4, 33, 1},
    {&MsgOs::DeletedHandled, "MsgOs::DeletedHandled", 0, 6, 4, 33, 1},
    {&MsgOs::NoSuchHandle, "MsgOs::NoSuchHandle", 0, 7, 4, 33, 1},
    {&MsgOs::ResourceForkServerEmpty, "MsgOs::ResourceForkServerEmpty", 0, 8, 3, 34, 1},
    {&MsgOs::SysError2, "MsgOs::SysError2", 0, 9, 3, 33, 3},
    {&MsgOs::SysErrorUnknown2, "MsgOs::SysErrorUnknown2", 0, 10, 3, 33, 3},
    {&MsgOs::FileModeModificationFailedFile, "MsgOs::FileModeModificationFailedFile", 0, 11, 4, 33, 4},
    {&MsgOs::FilenameLengthWhichExceedsInternal, "MsgOs::FilenameLengthWhichExceedsInternal", 0, 12, 3, 33, 3},
    {&MsgOs::OutputZipFileAlreadyExists, "MsgOs::OutputZipFileAlreadyExists", 0, 13, 3, 33, 1},
    {&MsgOs::ErrorCreatingNewEntryZip, "MsgOs::ErrorCreatingNewEntryZip", 0, 14, 3, 33, 2},
    {&MsgOs::ErrorClosingEntryZip, "MsgOs::ErrorClosingEntryZip", 0, 15, 3, 33, 1},
    {&MsgOs::ErrorWritingBufferLengthZip, "MsgOs::ErrorWritingBufferLengthZip", 0, 16, 3, 33, 2},
    {&MsgOs::InputZipFileMissing, "MsgOs::InputZipFileMissing", 0, 17, 3, 33, 1},
    {&MsgOs::ErrorLocatingEntryZip, "MsgOs::ErrorLocatingEntryZip", 0, 18, 3, 33, 2},
    {&MsgOs::ErrorOpeningEntryZip, "MsgOs::ErrorOpeningEntryZip", 0, 19, 3, 33, 2},
    {&MsgOs::ErrorReadingBufferLengthZip, "MsgOs::ErrorReadingBufferLengthZip", 0, 20, 3, 33, 2},
    {&MsgOs::InflateInitFailedFileInflateInitReturned21, "MsgOs::InflateInitFailedFileInflateInitReturned21", 0, 21, 3, 33, 2},
    {&MsgOs::PrematureEndCompressedObjectData, "MsgOs::PrematureEndCompressedObjectData", 0, 22, 3, 33, 1},
    {&MsgOs::InflateReturnedErrorFileInflate, "MsgOs::InflateReturnedErrorFileInflate", 0, 23, 3, 33, 2},
    {&MsgOs::DeflateInitFailedFileDeflateInitReturned, "MsgOs::DeflateInitFailedFileDeflateInitReturned", 0, 24, 3, 33, 2},
    {&MsgOs::InflateInitFailedFileInflateInitReturned25, "MsgOs::InflateInitFailedFileInflateInitReturned25", 0, 25, 3, 33, 3},
    {&MsgOs::NetErrorText, "MsgOs::NetErrorText", 0, 26, 3, 38, 3},
    {&MsgOs::FilesysAtomicRenameConfigurationNot, "MsgOs::FilesysAtomicRenameConfigurationNot", 0, 27, 3, 1, 0},
    {&MsgOs::AtomicRenameNotSupportedFall, "MsgOs::AtomicRenameNotSupportedFall", 0, 28, 1, 1, 0},
    {&MsgSupp::NoTranslationParameterArgValue, "MsgSupp::NoTranslationParameterArgValue", 1, 1, 2, 4, 2},
    {&MsgSupp::InvalidDate, "MsgSupp::InvalidDate", 1, 2, 3, 1, 1},
    {&MsgSupp::TooManyOptionsCommand, "MsgSupp::TooManyOptionsCommand", 1, 3, 4, 33, 0},
    {&MsgSupp::InvalidOption, "MsgSupp::InvalidOption", 1, 4, 3, 1, 1},
    {&MsgSupp::OptionNeedsArgument, "MsgSupp::OptionNeedsArgument", 1, 5, 3, 1, 1},
    {&MsgSupp::UnexpectedArguments, "MsgSupp::UnexpectedArguments", 1, 6, 3, 1, 0},
    {&MsgSupp::MissingWrongNumberArguments, "MsgSupp::MissingWrongNumberArguments", 1, 7, 3, 1, 0},
    {&MsgSupp::Usage, "MsgSupp::Usage", 1, 8, 3, 1, 1},
    {&MsgSupp::RequiredParameterNotSet, "MsgSupp::RequiredParameterNotSet", 1, 9, 4, 33, 1},
    {&MsgSupp::CantSetRegistryUNIX, "MsgSupp::CantSetRegistryUNIX", 1, 10, 2, 0, 0},
    {&MsgSupp::WarningEnvironmentVariableHidesRegistry, "MsgSupp::WarningEnvironmentVariableHidesRegistry", 1, 11, 2, 0, 1},
    {&MsgSupp::CantSaveConfigIfZVCONFIG, "MsgSupp::CantSaveConfigIfZVCONFIG", 1, 12, 2, 0, 0},
    {&MsgSupp::PartialCharacterTranslation, "MsgSupp::PartialCharacterTranslation", 1, 13, 1, 4, 0},
    {&MsgSupp::TranslationFileContentFailedNear, "MsgSupp::TranslationFileContentFailedNear", 1, 14, 2, 4, 2},
    {&MsgSupp::DontKnowHowTranslatePaths, "MsgSupp::DontKnowHowTranslatePaths", 1, 15, 4, 33, 1},
    {&MsgSupp::DeflateFailed, "MsgSupp::DeflateFailed", 1, 16, 4, 33, 0},
    {&MsgSupp::DeflateEndFailed, "MsgSupp::DeflateEndFailed", 1, 17, 4, 33, 0},
    {&MsgSupp::DeflateInitFailed, "MsgSupp::DeflateInitFailed", 1, 18, 4, 33, 0},
    {&MsgSupp::InflateFailed, "MsgSupp::InflateFailed", 1, 19, 4, 33, 0},
    {&MsgSupp::InflateInitFailed, "MsgSupp::InflateInitFailed", 1, 20, 4, 33, 0},
    {&MsgSupp::GzipMagicHeaderWrong, "MsgSupp::GzipMagicHeaderWrong", 1, 21, 4, 33, 0},
    {&MsgSupp::BadParametersPassedMangler, "MsgSupp::BadParametersPassedMangler", 1, 22, 4, 33, 0},
    {&MsgSupp::OptionNeedsFlagArgument, "MsgSupp::OptionNeedsFlagArgument", 1, 23, 3, 1, 1},
    {&MsgSupp::QuarnelFailedLoadZeroconfDynamic, "MsgSupp::QuarnelFailedLoadZeroconfDynamic", 1, 24, 2, 35, 0},
    {&MsgSupp::InvalidName, "MsgSupp::InvalidName", 1, 25, 3, 1, 1},
    {&MsgSupp::QuarnelRequiresIDnameRegisterZeroconf, "MsgSupp::QuarnelRequiresIDnameRegisterZeroconf", 1, 26, 3, 1, 0},
    {&MsgSupp::WARNINGDuplicateNameHostPort, "MsgSupp::WARNINGDuplicateNameHostPort", 1, 27, 4, 35, 3},
    {&MsgSupp::QuarnelCouldNotRegisterZeroconf, "MsgSupp::QuarnelCouldNotRegisterZeroconf", 1, 28, 2, 35, 1},
    {&MsgSupp::QuarnelCouldNotBrowseZeroconf, "MsgSupp::QuarnelCouldNotBrowseZeroconf", 1, 29, 2, 35, 2},
    {&MsgSupp::RegularExpressionError, "MsgSupp::RegularExpressionError", 1, 30, 3, 1, 1},
    {&MsgSupp::FlagFlag2Value, "MsgSupp::FlagFlag2Value", 1, 31, 1, 0, 3},
    {&MsgSupp::NameValueSource, "MsgSupp::NameValueSource", 1, 32, 1, 0, 3},
    {&MsgSupp::OptionNeedsNonNegativeInteger, "MsgSupp::OptionNeedsNonNegativeInteger", 1, 33, 3, 1, 1},
    {&MsgSupp::UnrecognizedVariableNameCommentLines, "MsgSupp::UnrecognizedVariableNameCommentLines", 1, 34, 2, 0, 1},
    {&MsgSupp::TranslationFailedCorrectBeforeProceeding, "MsgSupp::TranslationFailedCorrectBeforeProceeding", 1, 36, 2, 4, 3},
    {&MsgSupp::ShowFlagsSListsFiles, "MsgSupp::ShowFlagsSListsFiles", 1, 147, 1, 0, 0},
    {&MsgSupp::InvalidCharset, "MsgSupp::InvalidCharset", 1, 244, 3, 1, 1},
    {&MsgSupp::TooManyTrysGetLock, "MsgSupp::TooManyTrysGetLock", 1, 268, 4, 33, 1},
    {&MsgSupp::JSONErrorTokenNotExpected, "MsgSupp::JSONErrorTokenNotExpected", 1, 312, 3, 36, 3},
    {&MsgSupp::JSONErrorTokenDoesNot, "MsgSupp::JSONErrorTokenDoesNot", 1, 313, 3, 36, 3},
    {&MsgSupp::JSONErrorParseFailedInput, "MsgSupp::JSONErrorParseFailedInput", 1, 314, 3, 36, 1},
    {&MsgSupp::JSONErrorParseFailedBad, "MsgSupp::JSONErrorParseFailedBad", 1, 315, 3, 36, 0},
    {&MsgSupp::JSONErrorParseFailedMissing, "MsgSupp::JSONErrorParseFailedMissing", 1, 316, 3, 36, 0},
    {&MsgSupp::JSONErrorNotFoundKey, "MsgSupp::JSONErrorNotFoundKey", 1, 317, 3, 36, 2},
    {&MsgSupp::UnknownConfigurable, "MsgSupp::UnknownConfigurable", 1, 319, 3, 1, 1},
    {&MsgSupp::ConfigurableConfigCannotSetValue320, "MsgSupp::ConfigurableConfigCannotSetValue320", 1, 320, 3, 1, 2},
    {&MsgSupp::ConfigurableConfigCannotSetValue321, "MsgSupp::ConfigurableConfigCannotSetValue321", 1, 321, 3, 1, 2},
    {&MsgSupp::CreateStrictCCreatesNew, "MsgSupp::CreateStrictCCreatesNew", 1, 322, 1, 0, 0},
    {&MsgSupp::KeyRequiredExtensionManifest, "MsgSupp::KeyRequiredExtensionManifest", 1, 339, 3, 36, 1},
    {&MsgSupp::ValueEmptyRequiredExtensionManifest, "MsgSupp::ValueEmptyRequiredExtensionManifest", 1, 340, 3, 36, 1},
    {&MsgSupp::KeyExpectedHaveValueType, "MsgSupp::KeyExpectedHaveValueType", 1, 341, 3, 36, 1},
    {&MsgSupp::OptionCodeNotFoundList, "MsgSupp::OptionCodeNotFoundList", 1, 348, 4, 33, 1},
    {&MsgSupp::ListIndexNotValid, "MsgSupp::ListIndexNotValid", 1, 349, 4, 33, 1},
    {&MsgSupp::InvalidRangeValueMustBetween, "MsgSupp::InvalidRangeValueMustBetween", 1, 351, 3, 1, 3},
    {&MsgSupp::ManifestFileFailedParse, "MsgSupp::ManifestFileFailedParse", 1, 357, 3, 36, 1},
    {&MsgSupp::UnrecoverableLockError, "MsgSupp::UnrecoverableLockError", 1, 366, 3, 33, 2},
    {&MsgSupp::RequiredFileSigningMissingNot, "MsgSupp::RequiredFileSigningMissingNot", 1, 375, 3, 0, 1},
    {&MsgSupp::InternalErrorSSLLibrary, "MsgSupp::InternalErrorSSLLibrary", 1, 376, 3, 0, 1},
    {&MsgSupp::ExtensionPackageSignatureFileHas, "MsgSupp::ExtensionPackageSignatureFileHas", 1, 377, 3, 0, 0},
    {&MsgSupp::InstallationFailureExtensionPackageDoes, "MsgSupp::InstallationFailureExtensionPackageDoes", 1, 378, 3, 0, 0},
    {&MsgSupp::ExtensionPackagedSuccessfully, "MsgSupp::ExtensionPackagedSuccessfully", 1, 379, 1, 0, 0},
    {&MsgSupp::RenameTemporaryNameFailed, "MsgSupp::RenameTemporaryNameFailed", 1, 392, 3, 0, 1},
    {&MsgSupp::RenameDirectoryCreationFailed, "MsgSupp::RenameDirectoryCreationFailed", 1, 393, 3, 0, 1},
    {&MsgSupp::RenameDirectoryRemovalFailed, "MsgSupp::RenameDirectoryRemovalFailed", 1, 394, 3, 0, 1},
    {&MsgSupp::RenameDirectorySearchFailed, "MsgSupp::RenameDirectorySearchFailed", 1, 395, 3, 0, 1},
    {&MsgSupp::RenameFailedDirectoryNotEmpty, "MsgSupp::RenameFailedDirectoryNotEmpty", 1, 396, 3, 0, 1},
    {&MsgSupp::CurlEasyPerformFailed, "MsgSupp::CurlEasyPerformFailed", 1, 437, 3, 38, 1},
    {&MsgSupp::AWSRejectedCommand, "MsgSupp::AWSRejectedCommand", 1, 438, 3, 38, 3},
    {&MsgSupp::XMLParseError, "MsgSupp::XMLParseError", 1, 439, 3, 38, 1},
    {&MsgSupp::FailedInitialiseDigester, "MsgSupp::FailedInitialiseDigester", 1, 442, 4, 33, 1},
    {&MsgSupp::IterationConfigHistoryIteration, "MsgSupp::IterationConfigHistoryIteration", 1, 440, 1, 0, 0},
    {&MsgRpc::PartnerExitedUnexpectedly, "MsgRpc::PartnerExitedUnexpectedly", 3, 1, 3, 38, 0},
    {&MsgRpc::ListenFailed, "MsgRpc::ListenFailed", 3, 3, 3, 38, 1},
    {&MsgRpc::RequiredPositionalParameterMissing, "MsgRpc::RequiredPositionalParameterMissing", 3, 5, 3, 38, 0},
    {&MsgRpc::RpcTransportPartnerNotQuarnelClient, "MsgRpc::RpcTransportPartnerNotQuarnelClient", 3, 6, 3, 38, 0},
    {&MsgRpc::OperationFailed, "MsgRpc::OperationFailed", 3, 7, 3, 38, 1},
    {&MsgRpc::RpcTransportPartialMessageRead, "MsgRpc::RpcTransportPartialMessageRead", 3, 8, 3, 38, 0},
    {&MsgRpc::CantConnectExistingConnection, "MsgRpc::CantConnectExistingConnection", 3, 9, 4, 38, 0},
    {&MsgRpc::CantMakeOutboundConnectionVia, "MsgRpc::CantMakeOutboundConnectionVia", 3, 10, 4, 38, 0},
    {&MsgRpc::TCPConnectionAcceptFailed, "MsgRpc::TCPConnectionAcceptFailed", 3, 11, 3, 38, 0},
    {&MsgRpc::TCPConnectFailed, "MsgRpc::TCPConnectFailed", 3, 12, 3, 38, 1},
    {&MsgRpc::HostUnknown, "MsgRpc::HostUnknown", 3, 13, 3, 38, 1},
    {&MsgRpc::TCPListenFailed, "MsgRpc::TCPListenFailed", 3, 14, 3, 38, 1},
    {&MsgRpc::TCPReceiveFailed, "MsgRpc::TCPReceiveFailed", 3, 15, 3, 38, 0},
    {&MsgRpc::TCPSendFailed, "MsgRpc::TCPSendFailed", 3, 16, 3, 38, 0},
    {&MsgRpc::ServiceUnknown, "MsgRpc::ServiceUnknown", 3, 17, 3, 38, 1},
    {&MsgRpc::RpcBufferTooBigSend, "MsgRpc::RpcBufferTooBigSend", 3, 18, 4, 38, 0},
    {&MsgRpc::InternalFunctionUnregistered, "MsgRpc::InternalFunctionUnregistered", 3, 19, 4, 38, 1},
    {&MsgRpc::ConnectionAttemptUnopenedRpc, "MsgRpc::ConnectionAttemptUnopenedRpc", 3, 20, 4, 38, 0},
    {&MsgRpc::TCPReceiveInterruptedClient, "MsgRpc::TCPReceiveInterruptedClient", 3, 21, 3, 38, 0},
    {&MsgRpc::TCPPortNumberOutRange, "MsgRpc::TCPPortNumberOutRange", 3, 22, 3, 38, 1},
    {&MsgRpc::SSLConnectFailedRemoveSSL, "MsgRpc::SSLConnectFailedRemoveSSL", 3, 23, 3, 38, 2},
    {&MsgRpc::SSLListenFailed, "MsgRpc::SSLListenFailed", 3, 24, 3, 38, 1},
    {&MsgRpc::SSLReceiveFailed, "MsgRpc::SSLReceiveFailed", 3, 25, 3, 38, 0},
    {&MsgRpc::SSLSendFailed, "MsgRpc::SSLSendFailed", 3, 26, 3, 38, 0},
    {&MsgRpc::SSLCloseFailed, "MsgRpc::SSLCloseFailed", 3, 27, 3, 38, 0},
    {&MsgRpc::InvalidOperationSSL, "MsgRpc::InvalidOperationSSL", 3, 28, 3, 38, 1},
    {&MsgRpc::FailCreateCtx, "MsgRpc::FailCreateCtx", 3, 29, 3, 38, 1},
    {&MsgRpc::SSLReadWriteFailedSince, "MsgRpc::SSLReadWriteFailedSince", 3, 30, 3, 38, 0},
    {&MsgRpc::FailedClientSSLConnectionSetup, "MsgRpc::FailedClientSSLConnectionSetup", 3, 31, 3, 38, 0},
    {&MsgRpc::FailedInitializeSSLLibrary, "MsgRpc::FailedInitializeSSLLibrary", 3, 32, 4, 38, 0},
    {&MsgRpc::FailedClientConnectServerUsing, "MsgRpc::FailedClientConnectServerUsing", 3, 33, 3, 38, 0},
    {&MsgRpc::UnableGenerateCertificatePrivateKey, "MsgRpc::UnableGenerateCertificatePrivateKey", 3, 34, 4, 38, 0},
    {&MsgRpc::TryingUseSSLWhenSSL, "MsgRpc::TryingUseSSLWhenSSL", 3, 35, 4, 38, 0},
    {&MsgRpc::EitherPrivatekeyTxtCertificateTxt, "MsgRpc::EitherPrivatekeyTxtCertificateTxt", 3, 36, 4, 38, 0},
    {&MsgRpc::Errortext, "MsgRpc::Errortext", 3, 37, 3, 38, 1},
    {&MsgRpc::SSLConnectionAcceptFailedClient, "MsgRpc::SSLConnectionAcceptFailedClient", 3, 38, 3, 38, 1},
    {&MsgRpc::TCPExceededMaximumConfiguredDuration, "MsgRpc::TCPExceededMaximumConfiguredDuration", 3, 39, 3, 38, 2},
    {&MsgRpc::UnableGetPublicKeyToken, "MsgRpc::UnableGetPublicKeyToken", 3, 40, 4, 38, 0},
    {&MsgRpc::ZVSSLDIRNotDefinedDoesNot, "MsgRpc::ZVSSLDIRNotDefinedDoesNot", 3, 41, 4, 38, 0},
    {&MsgRpc::ZVSSLDIRDirectoryKeyCertificateFiles, "MsgRpc::ZVSSLDIRDirectoryKeyCertificateFiles", 3, 42, 4, 38, 0},
    {&MsgRpc::ZVSSLDIRContainsCredentialsPleaseRemove, "MsgRpc::ZVSSLDIRContainsCredentialsPleaseRemove", 3, 43, 4, 38, 0},
    {&MsgRpc::ZVSSLDIRCredentialsFilesNotOwned, "MsgRpc::ZVSSLDIRCredentialsFilesNotOwned", 3, 44, 4, 38, 0},
    {&MsgRpc::CertificateDateRangeInvalid, "MsgRpc::CertificateDateRangeInvalid", 3, 45, 4, 38, 0},
    {&MsgRpc::SSLCredentialsDoNotExist, "MsgRpc::SSLCredentialsDoNotExist", 3, 46, 4, 38, 0},
    {&MsgRpc::FailedGetCertificateSExpiration, "MsgRpc::FailedGetCertificateSExpiration", 3, 47, 3, 38, 0},
    {&MsgRpc::AuthenticityHostCantEstablishedMay, "MsgRpc::AuthenticityHostCantEstablishedMay", 3, 48, 3, 38, 3},
    {&MsgRpc::WARNINGZVPORTIDENTIFICATIONHASCHANGED, "MsgRpc::WARNINGZVPORTIDENTIFICATIONHASCHANGED", 3, 49, 3, 38, 3},
    {&MsgRpc::CannotForwardRequestTargetFailed, "MsgRpc::CannotForwardRequestTargetFailed", 3, 50, 3, 38, 1},
    {&MsgRpc::SSLLibraryMustLeastVersion, "MsgRpc::SSLLibraryMustLeastVersion", 3, 51, 3, 38, 1},
    {&MsgRpc::ProxyUnableCommunicateRemoteServer, "MsgRpc::ProxyUnableCommunicateRemoteServer", 3, 52, 3, 38, 0},
    {&MsgRpc::CertificateConfigTxtInvalidEX, "MsgRpc::CertificateConfigTxtInvalidEX", 3, 53, 3, 38, 1},
    {&MsgRpc::CertificateConfigTxtInvalidUNITS, "MsgRpc::CertificateConfigTxtInvalidUNITS", 3, 54, 3, 38, 0},
    {&MsgRpc::FailLoadKeyNotType, "MsgRpc::FailLoadKeyNotType", 3, 55, 3, 38, 0},
    {&MsgRpc::SSLProtocolErrorFixTLS, "MsgRpc::SSLProtocolErrorFixTLS", 3, 56, 3, 38, 2},
    {&MsgRpc::SelectCallFailedError, "MsgRpc::SelectCallFailedError", 3, 61, 3, 38, 1},
    {&MsgRpc::FailSetupWakeUpSocket, "MsgRpc::FailSetupWakeUpSocket", 3, 62, 3, 38, 2},
    {&MsgRpc::FailWakeUpAttemptError, "MsgRpc::FailWakeUpAttemptError", 3, 63, 3, 38, 2},
    {&MsgRpc::FailSetupZvzkSocketDuring, "MsgRpc::FailSetupZvzkSocketDuring", 3, 64, 4, 38, 2},
    {&MsgRpc::FailSendZvzkSocketError, "MsgRpc::FailSendZvzkSocketError", 3, 65, 3, 38, 1},
    {&MsgRpc::FailReceiveZvzkSocketError, "MsgRpc::FailReceiveZvzkSocketError", 3, 66, 3, 38, 1},
    {&MsgRpc::ClusterLifelineConnectionZvzkClosed, "MsgRpc::ClusterLifelineConnectionZvzkClosed", 3, 67, 4, 38, 0},
    {&MsgRpc::ZvzkConnectionStateIncorrectExpected, "MsgRpc::ZvzkConnectionStateIncorrectExpected", 3, 68, 3, 38, 3},
    {&MsgRpc::FailSetupUnixDomainSocket, "MsgRpc::FailSetupUnixDomainSocket", 3, 69, 4, 38, 2},
    {&MsgRpc::ZVPORTServerNotValid, "MsgRpc::ZVPORTServerNotValid", 3, 70, 4, 38, 1},
    {&MsgRpc::CannotFindHostnameUseZVPORT, "MsgRpc::CannotFindHostnameUseZVPORT", 3, 71, 4, 38, 0},
    {&MsgRpc::CannotConnectZvzk, "MsgRpc::CannotConnectZvzk", 3, 72, 4, 38, 0},
    {&MsgRpc::ZvzkUnableRegisterZookeeperServers, "MsgRpc::ZvzkUnableRegisterZookeeperServers", 3, 73, 4, 38, 1},
    {&MsgRpc::RpcPartnerViolatedMessageOrdering, "MsgRpc::RpcPartnerViolatedMessageOrdering", 3, 74, 4, 38, 0},
    {&MsgRpc::CertificateFailedValidation, "MsgRpc::CertificateFailedValidation", 3, 76, 4, 38, 0},
    {&MsgRpc::CertificateMalformed, "MsgRpc::CertificateMalformed", 3, 77, 4, 38, 0},
    {&MsgRpc::CertificateSSubjectDoesntMatch, "MsgRpc::CertificateSSubjectDoesntMatch", 3, 78, 3, 38, 2},
    {&MsgRpc::CertificateChainFailedValidation, "MsgRpc::CertificateChainFailedValidation", 3, 79, 3, 38, 0},
    {&MsgRpc::SSLConnectionAcceptFailed, "MsgRpc::SSLConnectionAcceptFailed", 3, 80, 3, 38, 2},
    {&MsgRpc::SSLConnectionAcceptFailedTimeout, "MsgRpc::SSLConnectionAcceptFailedTimeout", 3, 81, 3, 38, 1},
    {&MsgRpc::SSLConnectFailed, "MsgRpc::SSLConnectFailed", 3, 82, 3, 38, 3},
    {&MsgRpc::SSLConnectTimedOut, "MsgRpc::SSLConnectTimedOut", 3, 83, 3, 38, 1},
    {&MsgRpc::SSLReceivedEOFClosingConnection, "MsgRpc::SSLReceivedEOFClosingConnection", 3, 84, 3, 38, 1},
    {&MsgRpc::RpcTransportMessageOverLimit, "MsgRpc::RpcTransportMessageOverLimit", 3, 100, 3, 38, 3},
    {&MsgRpc::PartialVariablesOverLimit, "MsgRpc::PartialVariablesOverLimit", 3, 101, 3, 38, 3},
    {&MsgRpc::RpcTransportMessageOverLimits, "MsgRpc::RpcTransportMessageOverLimits", 3, 110, 3, 38, 3},
    {&MsgRpc::TCPReceiveBelowMinimumRate, "MsgRpc::TCPReceiveBelowMinimumRate", 3, 111, 3, 38, 3},
    {&MsgRpc::AnswerOverBound, "MsgRpc::AnswerOverBound", 3, 112, 3, 38, 5},
    {&MsgDb::RequestTooLargeOverSee, "MsgDb::RequestTooLargeOverSee", 4, 32, 3, 35, 1},
    {&MsgDb::RequestTooLargeServerMemory, "MsgDb::RequestTooLargeServerMemory", 4, 33, 4, 39, 0},
    {&MsgDb::PathNotUnderClientS, "MsgDb::PathNotUnderClientS", 4, 39, 3, 3, 2},
    {&MsgDb::TooManyEntriesField, "MsgDb::TooManyEntriesField", 4, 42, 3, 1, 1},
    {&MsgDb::ValueFieldMustOne, "MsgDb::ValueFieldMustOne", 4, 43, 3, 1, 2},
    {&MsgDb::WrongNumberWordsField, "MsgDb::WrongNumberWordsField", 4, 44, 3, 1, 1},
    {&MsgDb::MissingRequiredField, "MsgDb::MissingRequiredField", 4, 45, 3, 1, 1},
    {&MsgDb::UnknownFieldName, "MsgDb::UnknownFieldName", 4, 47, 3, 1, 1},
    {&MsgDb::UnknownTypeTypeFieldField, "MsgDb::UnknownTypeTypeFieldField", 4, 48, 3, 1, 2},
    {&MsgDb::UnknownOptionOptionFieldField, "MsgDb::UnknownOptionOptionFieldField", 4, 49, 3, 1, 2},
    {&MsgDb::SyntaxError, "MsgDb::SyntaxError", 4, 50, 3, 1, 1},
    {&MsgDb::ErrorDetectedLine, "MsgDb::ErrorDetectedLine", 4, 51, 3, 1, 1},
    {&MsgDb::TooManyRowsScannedOver, "MsgDb::TooManyRowsScannedOver", 4, 61, 3, 35, 1},
    {&MsgDb::NoMatchingEndQuote, "MsgDb::NoMatchingEndQuote", 4, 63, 3, 1, 1},
    {&MsgDb::ExcessiveCombinationsWildcardPathMaps, "MsgDb::ExcessiveCombinationsWildcardPathMaps", 4, 73, 3, 39, 0},
    {&MsgDm::JobDeleted, "MsgDm::JobDeleted", 6, 268, 1, 0, 1},
    {&MsgDm::NoNoSuchChangelist, "MsgDm::NoNoSuchChangelist", 6, 365, 2, 17, 1},
    {&MsgDm::DontHavePermissionOperation, "MsgDm::DontHavePermissionOperation", 6, 41, 3, 6, 0},
    {&MsgDm::InvalidChangelistNumber, "MsgDm::InvalidChangelistNumber", 6, 14, 3, 1, 1},
    {&MsgDm::Unknown, "MsgDm::Unknown", 6, 26, 3, 2, 1},
    {&MsgDm::ClientClientCanOnlyUsed, "MsgDm::ClientClientCanOnlyUsed", 6, 95, 3, 6, 2},
    {&MsgDm::MustReferClientDepot, "MsgDm::MustReferClientDepot", 6, 100, 3, 2, 2},
    {&MsgDm::AccessUserUserHasNot, "MsgDm::AccessUserUserHasNot", 6, 123, 3, 6, 1},
    {&MsgDm::ChunkMapFormatErrorSource, "MsgDm::ChunkMapFormatErrorSource", 6, 146, 4, 35, 3},
    {&MsgDm::Saved, "MsgDm::Saved", 6, 226, 1, 0, 2},
    {&MsgDm::DepotFileDepotRevActionChangeType, "MsgDm::DepotFileDepotRevActionChangeType", 6, 235, 1, 0, 5},
    {&MsgDm::From, "MsgDm::From", 6, 261, 1, 0, 5},
    {&MsgDm::Sync262, "MsgDm::Sync262", 6, 262, 1, 0, 5},
    {&MsgDm::Sync263, "MsgDm::Sync263", 6, 263, 1, 0, 5},
    {&MsgDm::CantExclusiveFileAlreadyOpened, "MsgDm::CantExclusiveFileAlreadyOpened", 6, 286, 1, 0, 2},
    {&MsgDm::CantAlreadyOpened, "MsgDm::CantAlreadyOpened", 6, 287, 1, 0, 3},
    {&MsgDm::Reopened, "MsgDm::Reopened", 6, 292, 1, 0, 3},
    {&MsgDm::CurrentlyOpened, "MsgDm::CurrentlyOpened", 6, 293, 1, 0, 3},
    {&MsgDm::Opened, "MsgDm::Opened", 6, 296, 1, 0, 3},
    {&MsgDm::Abandoned, "MsgDm::Abandoned", 6, 314, 1, 0, 3},
    {&MsgDm::Cleared, "MsgDm::Cleared", 6, 315, 1, 0, 3},
    {&MsgDm::Deleted316, "MsgDm::Deleted316", 6, 316, 1, 0, 3},
    {&MsgDm::Reverted, "MsgDm::Reverted", 6, 317, 1, 0, 3},
    {&MsgDm::UnlockedAbandoned, "MsgDm::UnlockedAbandoned", 6, 318, 1, 0, 3},
    {&MsgDm::UnlockedCleared, "MsgDm::UnlockedCleared", 6, 319, 1, 0, 3},
    {&MsgDm::UnlockedDeleted, "MsgDm::UnlockedDeleted", 6, 320, 1, 0, 3},
    {&MsgDm::UnlockedReverted, "MsgDm::UnlockedReverted", 6, 321, 1, 0, 3},
    {&MsgDm::ReopenedUserType, "MsgDm::ReopenedUserType", 6, 322, 1, 0, 5},
    {&MsgDm::Vs, "MsgDm::Vs", 6, 325, 1, 0, 3},
    {&MsgDm::MergeUsingBase, "MsgDm::MergeUsingBase", 6, 326, 1, 0, 7},
    {&MsgDm::Merging, "MsgDm::Merging", 6, 327, 1, 0, 3},
    {&MsgDm::Added, "MsgDm::Added", 6, 340, 1, 0, 3},
    {&MsgDm::Deleted341, "MsgDm::Deleted341", 6, 341, 1, 0, 3},
    {&MsgDm::Replacing, "MsgDm::Replacing", 6, 342, 1, 0, 3},
    {&MsgDm::OpenedCantDeleted, "MsgDm::OpenedCantDeleted", 6, 343, 1, 0, 3},
    {&MsgDm::OpenedCantReplaced, "MsgDm::OpenedCantReplaced", 6, 344, 1, 0, 3},
    {&MsgDm::Updating, "MsgDm::Updating", 6, 345, 1, 0, 3},
    {&MsgDm::Refreshing, "MsgDm::Refreshing", 6, 346, 1, 0, 3},
    {&MsgDm::OpenedNotBeingChanged, "MsgDm::OpenedNotBeingChanged", 6, 347, 1, 0, 2},
    {&MsgDm::OpenedNotChanged, "MsgDm::OpenedNotChanged", 6, 348, 1, 0, 3},
    {&MsgDm::OpenedLaterRevisionNotChanged, "MsgDm::OpenedLaterRevisionNotChanged", 6, 349, 1, 0, 2},
    {&MsgDm::UserDoesntExist, "MsgDm::UserDoesntExist", 6, 358, 3, 2, 1},
    {&MsgDm::NoNoSuchUser, "MsgDm::NoNoSuchUser", 6, 366, 2, 17, 1},
    {&MsgDm::FileFileNotClientView, "MsgDm::FileFileNotClientView", 6, 367, 2, 17, 1},
    {&MsgDm::ProtectedProtectedNamespaceAccessDenied, "MsgDm::ProtectedProtectedNamespaceAccessDenied", 6, 370, 2, 17, 1},
    {&MsgDm::NoNoSuchFile, "MsgDm::NoNoSuchFile", 6, 375, 2, 17, 1},
    {&MsgDm::FileFileNotClient376, "MsgDm::FileFileNotClient376", 6, 376, 2, 17, 1},
    {&MsgDm::FileFileNotClient396, "MsgDm::FileFileNotClient396", 6, 396, 2, 17, 1},
    {&MsgDm::UsingBaseRemapped, "MsgDm::UsingBaseRemapped", 6, 424, 1, 0, 8},
    {&MsgDm::MergingUsingBase, "MsgDm::MergingUsingBase", 6, 425, 1, 0, 5},
    {&MsgDm::SyncUsingBaseRemapped, "MsgDm::SyncUsingBaseRemapped", 6, 427, 1, 0, 8},
    {&MsgDm::OperationTookTooLongOver, "MsgDm::OperationTookTooLongOver", 6, 453, 3, 35, 1},
    {&MsgDm::ProtectionsTableEmpty, "MsgDm::ProtectionsTableEmpty", 6, 456, 3, 35, 0},
    {&MsgDm::OpeningTooManyFilesOver, "MsgDm::OpeningTooManyFilesOver", 6, 500, 3, 35, 1},
    {&MsgDm::InvalidParentFieldCheckStream, "MsgDm::InvalidParentFieldCheckStream", 6, 542, 3, 3, 1},
    {&MsgDm::ImportPathNotUnderAccessible, "MsgDm::ImportPathNotUnderAccessible", 6, 544, 3, 3, 1},
    {&MsgDm::StreamHierarchyEndlessLoop, "MsgDm::StreamHierarchyEndlessLoop", 6, 549, 3, 1, 0},
    {&MsgDm::MissingStreamNameStreamHierarchy, "MsgDm::MissingStreamNameStreamHierarchy", 6, 575, 3, 2, 2},
    {&MsgDm::StreamNotCorrectFormatDepotname, "MsgDm::StreamNotCorrectFormatDepotname", 6, 576, 3, 0, 1},
    {&MsgDm::ViewMustRelativeNotContain, "MsgDm::ViewMustRelativeNotContain", 6, 578, 3, 0, 1},
    {&MsgDm::ImportedPathRequiresLeadingSlashes, "MsgDm::ImportedPathRequiresLeadingSlashes", 6, 579, 3, 0, 1},
    {&MsgDm::HasBeenUnloadedMustReloaded, "MsgDm::HasBeenUnloadedMustReloaded", 6, 702, 3, 36, 2},
    {&MsgDm::ClientCannotUsedUnloadedStream, "MsgDm::ClientCannotUsedUnloadedStream", 6, 748, 3, 36, 2},
    {&MsgDm::InternalError, "MsgDm::InternalError", 6, 903, 4, 33, 1},
    {&MsgServer::ClientSideOperationFailedCommand, "MsgServer::ClientSideOperationFailedCommand", 7, 29, 3, 34, 0},
    {&MsgServer::IllegalCommandUsageTryZv, "MsgServer::IllegalCommandUsageTryZv", 7, 329, 3, 1, 0},
    {&MsgServer::QuarnelPasswordZVPASSWDInvalidUnset, "MsgServer::QuarnelPasswordZVPASSWDInvalidUnset", 7, 21, 3, 36, 0},
    {&MsgServer::UnicodeServerPermitsOnlyUnicode, "MsgServer::UnicodeServerPermitsOnlyUnicode", 7, 22, 3, 36, 0},
    {&MsgServer::UnknownCommandTryZvHelp, "MsgServer::UnknownCommandTryZvHelp", 7, 26, 3, 1, 0},
    {&MsgServer::PasswordInvalid, "MsgServer::PasswordInvalid", 7, 38, 3, 4, 0},
    {&MsgServer::UserNameIllegal, "MsgServer::UserNameIllegal", 7, 110, 1, 0, 1},
    {&MsgServer::ClientNameIllegal, "MsgServer::ClientNameIllegal", 7, 112, 1, 0, 1},
    {&MsgServer::SpecificationNotCorrectedGivingUp, "MsgServer::SpecificationNotCorrectedGivingUp", 7, 124, 1, 0, 0},
    {&MsgServer::PasswordMustSetBeforeAccess, "MsgServer::PasswordMustSetBeforeAccess", 7, 307, 3, 1, 0},
    {&MsgServer::SessionHasExpiredPleaseLogin, "MsgServer::SessionHasExpiredPleaseLogin", 7, 312, 3, 4, 0},
    {&MsgServer::SessionLoggedOutPleaseLogin, "MsgServer::SessionLoggedOutPleaseLogin", 7, 318, 3, 4, 0},
    {&MsgServer::SecurityLevelServerRequiresPassword, "MsgServer::SecurityLevelServerRequiresPassword", 7, 321, 3, 1, 0},
    {&MsgServer::PasswordNotAllowedServerSecurity, "MsgServer::PasswordNotAllowedServerSecurity", 7, 322, 3, 1, 0},
    {&MsgServer::ErrorSpecification, "MsgServer::ErrorSpecification", 7, 323, 3, 4, 1},
    {&MsgServer::ClientTooOldUseServer, "MsgServer::ClientTooOldUseServer", 7, 428, 3, 1, 1},
    {&MsgServer::PasswordHasExpiredPleaseChange, "MsgServer::PasswordHasExpiredPleaseChange", 7, 455, 3, 4, 0},
    {&MsgServer::NetworkAddressDoesNotInclude, "MsgServer::NetworkAddressDoesNotInclude", 7, 672, 3, 1, 1},
    {&MsgServer::MultiFactorAuthenticationRequiredRun, "MsgServer::MultiFactorAuthenticationRequiredRun", 7, 891, 3, 36, 0},
    {&MsgClient::ConnectServerFailedCheckZVPORT, "MsgClient::ConnectServerFailedCheckZVPORT", 8, 1, 3, 38, 0},
    {&MsgClient::FatalClientErrorDisconnecting, "MsgClient::FatalClientErrorDisconnecting", 8, 2, 4, 34, 0},
    {&MsgClient::UnknownFlagTryHelp, "MsgClient::UnknownFlagTryHelp", 8, 3, 3, 1, 0},
    {&MsgClient::CantClobberWritableFile, "MsgClient::CantClobberWritableFile", 8, 4, 3, 34, 1},
    {&MsgClient::CantCreateDirectory, "MsgClient::CantCreateDirectory", 8, 5, 3, 34, 1},
    {&MsgClient::EOFReadingTerminal, "MsgClient::EOFReadingTerminal", 8, 6, 3, 34, 0},
    {&MsgClient::CantEditTypeFile, "MsgClient::CantEditTypeFile", 8, 7, 3, 34, 1},
    {&MsgClient::NoMergeProgramSpecifiedZVMERGE, "MsgClient::NoMergeProgramSpecifiedZVMERGE", 8, 8, 3, 34, 0},
    {&MsgClient::SymlinkFileCantAdded, "MsgClient::SymlinkFileCantAdded", 8, 9, 1, 34, 2},
    {&MsgClient::CouldNotStartAnotherToolServer, "MsgClient::CouldNotStartAnotherToolServer", 8, 10, 3, 34, 0},
    {&MsgClient::CouldNotStartToolServer, "MsgClient::CouldNotStartToolServer", 8, 11, 3, 34, 0},
    {&MsgClient::CouldNotCreateCommandSend, "MsgClient::CouldNotCreateCommandSend", 8, 12, 3, 34, 0},
    {&MsgClient::CouldNotSendCommandToolServer, "MsgClient::CouldNotSendCommandToolServer", 8, 13, 3, 34, 0},
    {&MsgClient::OutMemory, "MsgClient::OutMemory", 8, 14, 4, 34, 0},
    {&MsgClient::CouldNotFindApplication, "MsgClient::CouldNotFindApplication", 8, 15, 4, 34, 0},
    {&MsgClient::EDITORSIGNATUREMust4Characters, "MsgClient::EDITORSIGNATUREMust4Characters", 8, 16, 4, 34, 0},
    {&MsgClient::MustResolveManually, "MsgClient::MustResolveManually", 8, 18, 1, 34, 0},
    {&MsgClient::NonTextFileMerge, "MsgClient::NonTextFileMerge", 8, 19, 1, 34, 0},
    {&MsgClient::DiffChunksYoursTheirsBoth, "MsgClient::DiffChunksYoursTheirsBoth", 8, 20, 1, 34, 4},
    {&MsgClient::DiffChunksBetweenYoursTheirs, "MsgClient::DiffChunksBetweenYoursTheirs", 8, 21, 1, 34, 1},
    {&MsgClient::AcceptEditEDiffD, "MsgClient::AcceptEditEDiffD", 8, 22, 1, 34, 1},
    {&MsgClient::ThereStillChangeMarkersConfirm, "MsgClient::ThereStillChangeMarkersConfirm", 8, 23, 1, 34, 0},
    {&MsgClient::UseAeIndicateOriginalEdits, "MsgClient::UseAeIndicateOriginalEdits", 8, 24, 1, 34, 0},
    {&MsgClient::OverridesChangesConfirmAcceptY, "MsgClient::OverridesChangesConfirmAcceptY", 8, 25, 1, 34, 0},
    {&MsgClient::AcceptAySkipHelp, "MsgClient::AcceptAySkipHelp", 8, 26, 1, 34, 1},
    {&MsgClient::AcceptAyEditEtEy, "MsgClient::AcceptAyEditEtEy", 8, 27, 1, 34, 1},
    {&MsgClient::NonTextDiffYoursTheirs, "MsgClient::NonTextDiffYoursTheirs", 8, 28, 1, 34, 4},
    {&MsgClient::InvalidMarshalledDataSuppliedInput, "MsgClient::InvalidMarshalledDataSuppliedInput", 8, 29, 3, 34, 0},
    {&MsgClient::Assuming30, "MsgClient::Assuming30", 8, 30, 1, 34, 3},
    {&MsgClient::UsingInstead, "MsgClient::UsingInstead", 8, 31, 1, 34, 3},
    {&MsgClient::FileCantAdded, "MsgClient::FileCantAdded", 8, 32, 1, 34, 2},
    {&MsgClient::ZeroconfResolvedNamePort, "MsgClient::ZeroconfResolvedNamePort", 8, 33, 3, 38, 2},
    {&MsgClient::CantOverwriteExistingFile, "MsgClient::CantOverwriteExistingFile", 8, 34, 3, 34, 1},
    {&MsgClient::FileDoesNotExist, "MsgClient::FileDoesNotExist", 8, 35, 3, 34, 1},
    {&MsgClient::Ticket, "MsgClient::Ticket", 8, 36, 1, 0, 1},
    {&MsgClient::CorruptedDuringTransferBadServer, "MsgClient::CorruptedDuringTransferBadServer", 8, 37, 3, 34, 3},
    {&MsgClient::FileNotInsidePermittedFilesystem, "MsgClient::FileNotInsidePermittedFilesystem", 8, 38, 3, 34, 2},
    {&MsgClient::CommandLineTooLongMaximum, "MsgClient::CommandLineTooLongMaximum", 8, 39, 3, 34, 1},
    {&MsgClient::ErrorOpeningFile, "MsgClient::ErrorOpeningFile", 8, 40, 3, 34, 0},
    {&MsgClient::Assuming41, "MsgClient::Assuming41", 8, 41, 1, 34, 4},
    {&MsgClient::UnknownZVCHARSET, "MsgClient::UnknownZVCHARSET", 8, 42, 4, 34, 1},
    {&MsgClient::EditedFileKeptDueErrors, "MsgClient::EditedFileKeptDueErrors", 8, 43, 3, 34, 1},
    {&MsgClient::FileLockingCheckFailedQuarnel, "MsgClient::FileLockingCheckFailedQuarnel", 8, 44, 3, 34, 0},
    {&MsgClient::FailedChangeDirecitory, "MsgClient::FailedChangeDirecitory", 8, 45, 3, 34, 1},
    {&MsgClient::NothingDoExistingDvcsTree, "MsgClient::NothingDoExistingDvcsTree", 8, 46, 3, 34, 1},
    {&MsgClient::NoServerRootFound, "MsgClient::NoServerRootFound", 8, 47, 3, 34, 0},
    {&MsgClient::ZvdServerFailedInitialize2015, "MsgClient::ZvdServerFailedInitialize2015", 8, 48, 3, 34, 0},
    {&MsgClient::RemoteServerNotConfiguredClone, "MsgClient::RemoteServerNotConfiguredClone", 8, 49, 3, 34, 1},
    {&MsgClient::NotValidMainlineStreamName, "MsgClient::NotValidMainlineStreamName", 8, 50, 3, 34, 1},
    {&MsgClient::Cloning, "MsgClient::Cloning", 8, 51, 1, 34, 1},
    {&MsgClient::UserNotCurrentlyLoggedPort, "MsgClient::UserNotCurrentlyLoggedPort", 8, 52, 3, 34, 2},
    {&MsgClient::RunZvUPLogin, "MsgClient::RunZvUPLogin", 8, 53, 3, 34, 2},
    {&MsgClient::RemoteMapEntryCannotAllocated, "MsgClient::RemoteMapEntryCannotAllocated", 8, 54, 3, 34, 1},
    {&MsgClient::RemoteCloneSpecInvalid, "MsgClient::RemoteCloneSpecInvalid", 8, 55, 3, 34, 0},
    {&MsgClient::RemoteSpecReferencesMultipleDepots, "MsgClient::RemoteSpecReferencesMultipleDepots", 8, 56, 3, 34, 1},
    {&MsgClient::RemoteServerPortDoesNot, "MsgClient::RemoteServerPortDoesNot", 8, 57, 3, 34, 2},
    {&MsgClient::FilepathCannotMapped, "MsgClient::FilepathCannotMapped", 8, 58, 3, 34, 1},
    {&MsgClient::FilepathTooWideOpen, "MsgClient::FilepathTooWideOpen", 8, 59, 3, 34, 1},
    {&MsgClient::FilepathContainsEmbeddedWildcard, "MsgClient::FilepathContainsEmbeddedWildcard", 8, 60, 3, 34, 1},
    {&MsgClient::FilepathContainsIllegalCharacters, "MsgClient::FilepathContainsIllegalCharacters", 8, 61, 3, 34, 1},
    {&MsgClient::RemoteAlreadyCached, "MsgClient::RemoteAlreadyCached", 8, 62, 3, 34, 1},
    {&MsgClient::NoRemoteCache, "MsgClient::NoRemoteCache", 8, 63, 3, 34, 0},
    {&MsgClient::CaseFlagMustSetC0C1, "MsgClient::CaseFlagMustSetC0C1", 8, 64, 3, 34, 0},
    {&MsgClient::UnicodeMustSet01, "MsgClient::UnicodeMustSet01", 8, 65, 3, 34, 0},
    {&MsgClient::ChangeContainingTotalFileRevision, "MsgClient::ChangeContainingTotalFileRevision", 8, 66, 1, 34, 2},
    {&MsgClient::ServerHelperApiAlreadyRefersLocalQuarnel, "MsgClient::ServerHelperApiAlreadyRefersLocalQuarnel", 8, 67, 3, 34, 0},
    {&MsgClient::ServerHelperApiAlreadyRefersRemoteQuarnel, "MsgClient::ServerHelperApiAlreadyRefersRemoteQuarnel", 8, 68, 3, 34, 0},
    {&MsgClient::AliasSyntaxErrorExtraEquals, "MsgClient::AliasSyntaxErrorExtraEquals", 8, 69, 3, 1, 1},
    {&MsgClient::AliasSyntaxErrorMissingEquals, "MsgClient::AliasSyntaxErrorMissingEquals", 8, 70, 3, 1, 1},
    {&MsgClient::AliasDefinitionExceedsComplexityLimit, "MsgClient::AliasDefinitionExceedsComplexityLimit", 8, 71, 3, 1, 1},
    {&MsgClient::AliasDefinitionDoesNotContain, "MsgClient::AliasDefinitionDoesNotContain", 8, 72, 3, 1, 1},
    {&MsgClient::AliasSyntaxErrorArgNot, "MsgClient::AliasSyntaxErrorArgNot", 8, 73, 3, 1, 2},
    {&MsgClient::AliasSyntaxErrorUnexpectedCharacter, "MsgClient::AliasSyntaxErrorUnexpectedCharacter", 8, 74, 3, 1, 2},
    {&MsgClient::AliasSyntaxErrorMultipleInput, "MsgClient::AliasSyntaxErrorMultipleInput", 8, 75, 3, 1, 1},
    {&MsgClient::AliasSyntaxErrorMultipleOutput, "MsgClient::AliasSyntaxErrorMultipleOutput", 8, 76, 3, 1, 1},
    {&MsgClient::AliasSyntaxErrorUnrecognizedRedirection, "MsgClient::AliasSyntaxErrorUnrecognizedRedirection", 8, 77, 3, 1, 1},
    {&MsgClient::HaveNoAliasesDefined, "MsgClient::HaveNoAliasesDefined", 8, 78, 1, 34, 0},
    {&MsgClient::AliasSyntaxErrorNoTransformation, "MsgClient::AliasSyntaxErrorNoTransformation", 8, 79, 3, 1, 1},
    {&MsgClient::AliasSyntaxErrorEmptyTransformation, "MsgClient::AliasSyntaxErrorEmptyTransformation", 8, 80, 3, 1, 0},
    {&MsgClient::AliasSyntaxErrorAliasDefinition, "MsgClient::AliasSyntaxErrorAliasDefinition", 8, 81, 3, 1, 0},
    {&MsgClient::AliasSyntaxErrorZvsubstShould, "MsgClient::AliasSyntaxErrorZvsubstShould", 8, 82, 3, 1, 0},
    {&MsgClient::AliasSyntaxErrorZvsubstInput, "MsgClient::AliasSyntaxErrorZvsubstInput", 8, 83, 3, 1, 0},
    {&MsgClient::AliasSyntaxErrorZvsubstOutput, "MsgClient::AliasSyntaxErrorZvsubstOutput", 8, 84, 3, 1, 0},
    {&MsgClient::AliasSyntaxErrorNotUnderstood, "MsgClient::AliasSyntaxErrorNotUnderstood", 8, 85, 3, 1, 1},
    {&MsgClient::ThereNoAliasWhichApplies, "MsgClient::ThereNoAliasWhichApplies", 8, 86, 3, 1, 1},
    {&MsgClient::AliasSyntaxErrorNoPattern, "MsgClient::AliasSyntaxErrorNoPattern", 8, 87, 3, 1, 1},
    {&MsgClient::CantModifiedFile, "MsgClient::CantModifiedFile", 8, 88, 3, 34, 2},
    {&MsgClient::ProgrammingError, "MsgClient::ProgrammingError", 8, 89, 4, 34, 1},
    {&MsgClient::CantNavigateURLProtocolMust, "MsgClient::CantNavigateURLProtocolMust", 8, 90, 3, 34, 0},
    {&MsgClient::NavigateURL, "MsgClient::NavigateURL", 8, 91, 1, 34, 1},
    {&MsgClient::DirectoryPrivateKeyCertificateNot, "MsgClient::DirectoryPrivateKeyCertificateNot", 8, 92, 3, 34, 1},
    {&MsgClient::DirectoryNotEmpty, "MsgClient::DirectoryNotEmpty", 8, 93, 3, 34, 1},
    {&MsgClient::CantRevertMovedFileSince, "MsgClient::CantRevertMovedFileSince", 8, 94, 3, 34, 3},
    {&MsgClient::BadFiletypeCode, "MsgClient::BadFiletypeCode", 8, 95, 4, 4, 1},
    {&MsgClient::BadLineEndingFlagFiletype, "MsgClient::BadLineEndingFlagFiletype", 8, 96, 4, 4, 2},
    {&MsgClient::BadUncompressFlagFiletypeCode, "MsgClient::BadUncompressFlagFiletypeCode", 8, 97, 4, 4, 2},
    {&MsgClient::AltSyncErrorInvalidJSONResponse, "MsgClient::AltSyncErrorInvalidJSONResponse", 8, 98, 3, 34, 1},
    {&MsgClient::AltSyncErrorJSONResponseMissing, "MsgClient::AltSyncErrorJSONResponseMissing", 8, 99, 3, 34, 1},
    {&MsgClient::AltSyncErrorJSONResponseContains, "MsgClient::AltSyncErrorJSONResponseContains", 8, 100, 3, 34, 1},
    {&MsgClient::AltSyncError, "MsgClient::AltSyncError", 8, 101, 3, 34, 1},
    {&MsgClient::AltSyncErrorCannotPassthroughAltSync, "MsgClient::AltSyncErrorCannotPassthroughAltSync", 8, 102, 3, 34, 1},
    {&MsgClient::AltSyncErrorZVAPINotBuilt, "MsgClient::AltSyncErrorZVAPINotBuilt", 8, 103, 3, 34, 0},
    {&MsgClient::AltSyncErrorFailedStartAltSync, "MsgClient::AltSyncErrorFailedStartAltSync", 8, 104, 3, 34, 0},
    {&MsgClient::DataReceivedOutBoundaries, "MsgClient::DataReceivedOutBoundaries", 8, 105, 3, 34, 0},
    {&MsgTrust::TrustEstablishTrustSSLConnection, "MsgTrust::TrustEstablishTrustSSLConnection", 10, 0, 1, 0, 0},
    {&MsgTrust::ZvPPortTrustY, "MsgTrust::ZvPPortTrustY", 10, 1, 3, 0, 0},
    {&MsgTrust::OnlySSLConnectionsRequireTrust, "MsgTrust::OnlySSLConnectionsRequireTrust", 10, 2, 1, 0, 0},
    {&MsgTrust::CannotTrustSelfSignedCertificate, "MsgTrust::CannotTrustSelfSignedCertificate", 10, 3, 4, 0, 0},
    {&MsgFramework::Msg1, "MsgFramework::Msg1", 14, 1, 1, 0, 1},
    {&MsgFramework::Msg2, "MsgFramework::Msg2", 14, 2, 4, 0, 1},
    {&MsgFramework::OnlyLaterServersSupported, "MsgFramework::OnlyLaterServersSupported", 14, 3, 4, 33, 1},
    {&MsgFramework::ClientClientHasNoRoot, "MsgFramework::ClientClientHasNoRoot", 14, 4, 3, 36, 2},
    {&MsgFramework::OperationCancelledUser, "MsgFramework::OperationCancelledUser", 14, 5, 3, 33, 0},
    {&MsgFramework::DiffErrorMissingFile, "MsgFramework::DiffErrorMissingFile", 14, 7, 2, 33, 1},
    {&MsgFramework::ErrorComparingBinaryFiles, "MsgFramework::ErrorComparingBinaryFiles", 14, 8, 2, 33, 2},
    {&MsgFramework::BinaryFilesDiffer, "MsgFramework::BinaryFilesDiffer", 14, 9, 1, 0, 2},
    {&MsgFramework::BinaryFilesEquivalent, "MsgFramework::BinaryFilesEquivalent", 14, 10, 1, 0, 2},
    {&MsgFramework::ErrorLineFieldSpecification, "MsgFramework::ErrorLineFieldSpecification", 14, 11, 3, 33, 2},
    {&MsgFramework::NoCloneSequenceEntry, "MsgFramework::NoCloneSequenceEntry", 14, 12, 3, 33, 0},
    {&MsgFramework::PersonalServerAlreadyExists, "MsgFramework::PersonalServerAlreadyExists", 14, 13, 3, 33, 0},
    {&MsgFramework::DepotMappingRequiresTwoForward, "MsgFramework::DepotMappingRequiresTwoForward", 14, 14, 2, 33, 1},
    {&MsgFramework::PersonalServerInitializationStepFailed, "MsgFramework::PersonalServerInitializationStepFailed", 14, 15, 3, 33, 0},
    {&MsgFramework::IllegalRemoteSpecName, "MsgFramework::IllegalRemoteSpecName", 14, 16, 2, 33, 1},
    {&MsgFramework::PersonalServerCouldNotWritten, "MsgFramework::PersonalServerCouldNotWritten", 14, 17, 3, 33, 0},
    {&MsgFramework::CouldNotFetchRemote, "MsgFramework::CouldNotFetchRemote", 14, 18, 3, 33, 0},
    {&MsgFramework::CouldNotFinalizePersonalServer, "MsgFramework::CouldNotFinalizePersonalServer", 14, 19, 3, 33, 0},
    {&MsgFramework::ClientTooOldUseServer, "MsgFramework::ClientTooOldUseServer", 14, 20, 4, 33, 1},
    {&MsgGraph::CommitTree, "MsgGraph::CommitTree", 16, 1, 1, 0, 3},
    {&MsgGraph::Opened, "MsgGraph::Opened", 16, 200, 1, 0, 2},
    {&MsgGraph::Added, "MsgGraph::Added", 16, 206, 1, 0, 2},
    {&MsgGraph::Deleted, "MsgGraph::Deleted", 16, 207, 1, 0, 2},
    {&MsgGraph::Updating, "MsgGraph::Updating", 16, 208, 1, 0, 2},
    {&MsgGraph::OpenedNotBeingChanged, "MsgGraph::OpenedNotBeingChanged", 16, 209, 1, 0, 1},
    {&MsgGraph::OpenedDeleteNotChanged, "MsgGraph::OpenedDeleteNotChanged", 16, 258, 1, 0, 1},
    {&MsgGraph::Refreshing, "MsgGraph::Refreshing", 16, 276, 1, 0, 2},
    {&MsgScript::RuntimeError, "MsgScript::RuntimeError", 17, 1, 4, 33, 2},
    {&MsgScript::ScriptRanOverLimit, "MsgScript::ScriptRanOverLimit", 17, 2, 4, 33, 2},
    {&MsgScript::ErrorObjectPassedScriptingAlready, "MsgScript::ErrorObjectPassedScriptingAlready", 17, 3, 4, 33, 0},
    {&MsgScript::InstallingExtensionVersion, "MsgScript::InstallingExtensionVersion", 17, 4, 1, 0, 2},
    {&MsgScript::UpdatingExtensionVersionPreviousVersion, "MsgScript::UpdatingExtensionVersionPreviousVersion", 17, 5, 1, 0, 3},
    {&MsgScript::CouldNotLoadExtensionExtName, "MsgScript::CouldNotLoadExtensionExtName", 17, 6, 4, 33, 2},
    {&MsgScript::ExtensionRevConfigCfgNot, "MsgScript::ExtensionRevConfigCfgNot", 17, 7, 4, 33, 3},
    {&MsgScript::ExtensionHasCodingError, "MsgScript::ExtensionHasCodingError", 17, 8, 4, 33, 3},
    {&MsgScript::ProgrammingError, "MsgScript::ProgrammingError", 17, 9, 4, 33, 1},
    {&MsgScript::ClientExtensionMessage10, "MsgScript::ClientExtensionMessage10", 17, 10, 1, 0, 2},
    {&MsgScript::ClientExtensionMessage11, "MsgScript::ClientExtensionMessage11", 17, 11, 4, 0, 2},
    {&MsgScript::ClientExtensionPrompt, "MsgScript::ClientExtensionPrompt", 17, 12, 1, 0, 2},
    {&MsgScript::CommandRejectedClientExtension, "MsgScript::CommandRejectedClientExtension", 17, 13, 4, 0, 1},
    {&MsgScript::ClientExtensionFailed, "MsgScript::ClientExtensionFailed", 17, 14, 4, 0, 2},
    {&MsgScript::OverwritingExtensionVersion, "MsgScript::OverwritingExtensionVersion", 17, 15, 1, 0, 2},
    {&MsgScript::ErrorLoadingResource, "MsgScript::ErrorLoadingResource", 17, 15, 4, 33, 2},
    {&MsgScript::UnknownScriptLanguage, "MsgScript::UnknownScriptLanguage", 17, 16, 4, 33, 1},
    {&MsgScript::UnknownScriptLanguageLangVersion, "MsgScript::UnknownScriptLanguageLangVersion", 17, 17, 4, 33, 1},
    {&MsgScript::ExtensionCodingError, "MsgScript::ExtensionCodingError", 17, 18, 4, 33, 1},
    {&MsgScript::ExtensionIncompatibleProdSupportsExtProds, "MsgScript::ExtensionIncompatibleProdSupportsExtProds", 17, 18, 4, 0, 2},
    {&MsgScript::ScriptExtensionSupportNotPresent, "MsgScript::ScriptExtensionSupportNotPresent", 17, 19, 4, 33, 0},
    {&MsgScript::DeletingExtension, "MsgScript::DeletingExtension", 17, 20, 1, 0, 2},
    {&MsgScript::LuaOsExecuteFunctionCalled, "MsgScript::LuaOsExecuteFunctionCalled", 17, 21, 4, 0, 0},
    {&MsgScript::InstallingExtensionCertificate, "MsgScript::InstallingExtensionCertificate", 17, 22, 1, 0, 2},
    {&MsgScript::DeletingExtensionCertificate, "MsgScript::DeletingExtensionCertificate", 17, 23, 1, 0, 2},
    {&MsgScript::ScriptError, "MsgScript::ScriptError", 17, 24, 4, 0, 1},
    {&MsgServer2::NoJournalRotationPastDays, "MsgServer2::NoJournalRotationPastDays", 18, 287, 1, 35, 1},
    {&MsgDm2::SpecMissingBuiltinField, "MsgDm2::SpecMissingBuiltinField", 19, 6, 3, 33, 1},
    {&MsgConfig::EnablesDebugLoggingDatabase, "MsgConfig::EnablesDebugLoggingDatabase", 20, 435, 1, 0, 0},
};
// clang-format on

const MsgCatalogEntry *MsgCatalog::Entries()
{
    // Hands out the table itself, which lives as long as the program. It has no end marker, so a
    // caller has to stop after Count entries.
    return entries;
}

// Works out the length from the array, so adding a line to the table needs no change here. The
// division is possible because this file sees the array type; the pointer from Entries no longer
// knows its length.
int MsgCatalog::Count()
{
    return static_cast<int>(sizeof(entries) / sizeof(entries[0]));
}

// Answers the address of the catalogue's own ErrorId, so the result can be compared with
// &MsgRpc::HostUnknown or the like and must not be freed. Being a plain search, it takes up to
// Count comparisons.
const ErrorId *MsgCatalog::Find(int uniqueCode)
{
    // Asks each entry for its unique code and does not use the numbers stored beside it. If two
    // entries gave the same code, the one listed earlier would be returned.
    for (const MsgCatalogEntry &e : entries)
        if (e.id->UniqueCode() == uniqueCode) return e.id;
    // A code outside the table is a normal outcome, for instance one that a server uses and this
    // catalogue does not list, so callers must test for null.
    return nullptr;
}
