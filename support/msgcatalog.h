// The message catalogue: every message the system raises, tests or formats
// from its own texts, one named ErrorId per entry, grouped by subsystem.
// Texts are the system's own and stay exactly as they are, misspellings
// included.  MsgCatalog::Entries() lists every entry with the fields its code
// was packed from, for checks and lookups by code.

#pragma once

#include "support/errorid.h"

// Subsystem 0: operating-system failures.
struct MsgOs
{
    // The in-class value makes this a constant expression, usable in case labels and array sizes
    // without a definition elsewhere. Taking its address or binding it to a const reference, as
    // std::min does, does need a definition outside the class. The same holds for the subsystem
    // member of the structs below.
    static const int subsystem = 0;
    // The ids in these structs are declarations only. A new message needs the declaration here,
    // exactly one definition in one source file, and a row in the table behind
    // MsgCatalog::Entries(). Without the definition a use fails at link time; without the row
    // nothing fails to build, but checks and lookups by code miss the entry.
    static const ErrorId SysError;
    static const ErrorId SysErrorUnknown;
    static const ErrorId NetError;
    static const ErrorId NetErrorUnknown;
    static const ErrorId TooManyHandles;
    static const ErrorId DeletedHandled;
    static const ErrorId NoSuchHandle;
    static const ErrorId ResourceForkServerEmpty;
    // A separate entry from SysError, just as SysErrorUnknown2 is separate from SysErrorUnknown.
    // Code that wants to recognise either form has to name both ids.
    static const ErrorId SysError2;
    static const ErrorId SysErrorUnknown2;
    static const ErrorId FileModeModificationFailedFile;
    static const ErrorId FilenameLengthWhichExceedsInternal;
    static const ErrorId OutputZipFileAlreadyExists;
    static const ErrorId ErrorCreatingNewEntryZip;
    static const ErrorId ErrorClosingEntryZip;
    static const ErrorId ErrorWritingBufferLengthZip;
    static const ErrorId InputZipFileMissing;
    static const ErrorId ErrorLocatingEntryZip;
    static const ErrorId ErrorOpeningEntryZip;
    static const ErrorId ErrorReadingBufferLengthZip;
    // The trailing digits keep this name apart from InflateInitFailedFileInflateInitReturned25,
    // which is otherwise spelled the same; a struct cannot declare one member name twice. They are
    // two entries, so a test for one does not cover the other.
    static const ErrorId InflateInitFailedFileInflateInitReturned21;
    static const ErrorId PrematureEndCompressedObjectData;
    static const ErrorId InflateReturnedErrorFileInflate;
    static const ErrorId DeflateInitFailedFileDeflateInitReturned;
    static const ErrorId InflateInitFailedFileInflateInitReturned25;
    static const ErrorId NetErrorText;
    static const ErrorId FilesysAtomicRenameConfigurationNot;
    static const ErrorId AtomicRenameNotSupportedFall;
};

// Subsystem 1: the support library.
struct MsgSupp
{
    // A subcode identifies a message only within its subsystem. The same subcode may stand for one
    // message here and another in MsgOs, so compare the pair and not the subcode alone.
    static const int subsystem = 1;
    static const ErrorId NoTranslationParameterArgValue;
    static const ErrorId InvalidDate;
    static const ErrorId TooManyOptionsCommand;
    static const ErrorId InvalidOption;
    static const ErrorId OptionNeedsArgument;
    static const ErrorId UnexpectedArguments;
    static const ErrorId MissingWrongNumberArguments;
    static const ErrorId Usage;
    static const ErrorId RequiredParameterNotSet;
    static const ErrorId CantSetRegistryUNIX;
    static const ErrorId WarningEnvironmentVariableHidesRegistry;
    static const ErrorId CantSaveConfigIfZVCONFIG;
    static const ErrorId PartialCharacterTranslation;
    static const ErrorId TranslationFileContentFailedNear;
    static const ErrorId DontKnowHowTranslatePaths;
    // The deflate and inflate entries here are distinct from those in MsgOs, whose names mention a
    // file. A check for compression failures in general has to cover both subsystems, 0 and 1.
    static const ErrorId DeflateFailed;
    static const ErrorId DeflateEndFailed;
    static const ErrorId DeflateInitFailed;
    static const ErrorId InflateFailed;
    static const ErrorId InflateInitFailed;
    static const ErrorId GzipMagicHeaderWrong;
    static const ErrorId BadParametersPassedMangler;
    // Differs from OptionNeedsArgument and OptionNeedsNonNegativeInteger, which are entries of
    // their own. There is no common id for a bad option value, so a caller that treats them alike
    // must list each one.
    static const ErrorId OptionNeedsFlagArgument;
    static const ErrorId QuarnelFailedLoadZeroconfDynamic;
    static const ErrorId InvalidName;
    static const ErrorId QuarnelRequiresIDnameRegisterZeroconf;
    static const ErrorId WARNINGDuplicateNameHostPort;
    static const ErrorId QuarnelCouldNotRegisterZeroconf;
    static const ErrorId QuarnelCouldNotBrowseZeroconf;
    static const ErrorId RegularExpressionError;
    static const ErrorId FlagFlag2Value;
    static const ErrorId NameValueSource;
    static const ErrorId OptionNeedsNonNegativeInteger;
    static const ErrorId UnrecognizedVariableNameCommentLines;
    static const ErrorId TranslationFailedCorrectBeforeProceeding;
    static const ErrorId ShowFlagsSListsFiles;
    static const ErrorId InvalidCharset;
    static const ErrorId TooManyTrysGetLock;
    // The JSON failures are spread over six ids with the JSONError prefix, from this one to
    // JSONErrorNotFoundKey. None of them stands for the whole group, so code that reacts to any
    // JSON problem has to test all six.
    static const ErrorId JSONErrorTokenNotExpected;
    static const ErrorId JSONErrorTokenDoesNot;
    static const ErrorId JSONErrorParseFailedInput;
    static const ErrorId JSONErrorParseFailedBad;
    static const ErrorId JSONErrorParseFailedMissing;
    static const ErrorId JSONErrorNotFoundKey;
    static const ErrorId UnknownConfigurable;
    // The names of this entry and the next differ only in the last digit. Swapping them still
    // compiles, so check the text behind the id before using either.
    static const ErrorId ConfigurableConfigCannotSetValue320;
    static const ErrorId ConfigurableConfigCannotSetValue321;
    static const ErrorId CreateStrictCCreatesNew;
    static const ErrorId KeyRequiredExtensionManifest;
    static const ErrorId ValueEmptyRequiredExtensionManifest;
    static const ErrorId KeyExpectedHaveValueType;
    static const ErrorId OptionCodeNotFoundList;
    static const ErrorId ListIndexNotValid;
    static const ErrorId InvalidRangeValueMustBetween;
    static const ErrorId ManifestFileFailedParse;
    static const ErrorId UnrecoverableLockError;
    static const ErrorId RequiredFileSigningMissingNot;
    static const ErrorId InternalErrorSSLLibrary;
    static const ErrorId ExtensionPackageSignatureFileHas;
    static const ErrorId InstallationFailureExtensionPackageDoes;
    // An ErrorId does not have to describe a failure; notices such as this one use the same type.
    // Code that decides whether something went wrong should look at the severity of the entry and
    // not at the mere presence of an id.
    static const ErrorId ExtensionPackagedSuccessfully;
    static const ErrorId RenameTemporaryNameFailed;
    static const ErrorId RenameDirectoryCreationFailed;
    static const ErrorId RenameDirectoryRemovalFailed;
    static const ErrorId RenameDirectorySearchFailed;
    static const ErrorId RenameFailedDirectoryNotEmpty;
    static const ErrorId CurlEasyPerformFailed;
    static const ErrorId AWSRejectedCommand;
    static const ErrorId XMLParseError;
    static const ErrorId FailedInitialiseDigester;
    static const ErrorId IterationConfigHistoryIteration;
    // Help lines of the long options (support/longoptiontable.inc).
    static const ErrorId HelpChange;
    // The help lines are texts to print, not failures, yet they draw their codes from the same
    // subsystem as the error entries above. A new help line must therefore take a subcode that no
    // other MsgSupp entry uses.
    static const ErrorId HelpMax;
    static const ErrorId HelpTab;
    static const ErrorId HelpUseStreamChange;
    static const ErrorId HelpValue;
    static const ErrorId HelpDelete;
    static const ErrorId HelpStatus;
    static const ErrorId HelpYes;
    static const ErrorId HelpForce;
    static const ErrorId HelpNo;
    static const ErrorId HelpReplacement;
};

// Subsystem 3: remote procedure calls and network transports.
struct MsgRpc
{
    // Subsystem numbers are not consecutive: 1 is followed here by 3, and later 4 by 6 and 8 by
    // 10. Do not use the number as a position among these structs or as an index into a table
    // sized by their count.
    static const int subsystem = 3;
    static const ErrorId PartnerExitedUnexpectedly;
    static const ErrorId ListenFailed;
    static const ErrorId RequiredPositionalParameterMissing;
    static const ErrorId RpcTransportPartnerNotQuarnelClient;
    static const ErrorId OperationFailed;
    static const ErrorId RpcTransportPartialMessageRead;
    static const ErrorId CantConnectExistingConnection;
    static const ErrorId CantMakeOutboundConnectionVia;
    static const ErrorId TCPConnectionAcceptFailed;
    static const ErrorId TCPConnectFailed;
    static const ErrorId HostUnknown;
    static const ErrorId TCPListenFailed;
    static const ErrorId TCPReceiveFailed;
    static const ErrorId TCPSendFailed;
    static const ErrorId ServiceUnknown;
    static const ErrorId RpcBufferTooBigSend;
    static const ErrorId InternalFunctionUnregistered;
    static const ErrorId ConnectionAttemptUnopenedRpc;
    static const ErrorId TCPReceiveInterruptedClient;
    static const ErrorId TCPPortNumberOutRange;
    static const ErrorId SSLConnectFailedRemoveSSL;
    static const ErrorId SSLListenFailed;
    static const ErrorId SSLReceiveFailed;
    static const ErrorId SSLSendFailed;
    static const ErrorId SSLCloseFailed;
    static const ErrorId InvalidOperationSSL;
    static const ErrorId FailCreateCtx;
    static const ErrorId SSLReadWriteFailedSince;
    static const ErrorId FailedClientSSLConnectionSetup;
    static const ErrorId FailedInitializeSSLLibrary;
    static const ErrorId FailedClientConnectServerUsing;
    static const ErrorId UnableGenerateCertificatePrivateKey;
    static const ErrorId TryingUseSSLWhenSSL;
    static const ErrorId EitherPrivatekeyTxtCertificateTxt;
    static const ErrorId Errortext;
    // Accept failures on SSL have three ids: this one, SSLConnectionAcceptFailed and
    // SSLConnectionAcceptFailedTimeout. A handler that names just one of them lets the others
    // pass.
    static const ErrorId SSLConnectionAcceptFailedClient;
    static const ErrorId TCPExceededMaximumConfiguredDuration;
    static const ErrorId UnableGetPublicKeyToken;
    static const ErrorId ZVSSLDIRNotDefinedDoesNot;
    static const ErrorId ZVSSLDIRDirectoryKeyCertificateFiles;
    static const ErrorId ZVSSLDIRContainsCredentialsPleaseRemove;
    static const ErrorId ZVSSLDIRCredentialsFilesNotOwned;
    static const ErrorId CertificateDateRangeInvalid;
    static const ErrorId SSLCredentialsDoNotExist;
    static const ErrorId FailedGetCertificateSExpiration;
    static const ErrorId AuthenticityHostCantEstablishedMay;
    // Kept apart from AuthenticityHostCantEstablishedMay, so a caller can tell a changed
    // identification from a host whose authenticity is not established. Merging the two tests
    // would lose that distinction.
    static const ErrorId WARNINGZVPORTIDENTIFICATIONHASCHANGED;
    static const ErrorId CannotForwardRequestTargetFailed;
    static const ErrorId SSLLibraryMustLeastVersion;
    static const ErrorId ProxyUnableCommunicateRemoteServer;
    static const ErrorId CertificateConfigTxtInvalidEX;
    static const ErrorId CertificateConfigTxtInvalidUNITS;
    static const ErrorId FailLoadKeyNotType;
    static const ErrorId SSLProtocolErrorFixTLS;
    static const ErrorId SelectCallFailedError;
    static const ErrorId FailSetupWakeUpSocket;
    static const ErrorId FailWakeUpAttemptError;
    static const ErrorId FailSetupZvzkSocketDuring;
    static const ErrorId FailSendZvzkSocketError;
    static const ErrorId FailReceiveZvzkSocketError;
    static const ErrorId ClusterLifelineConnectionZvzkClosed;
    static const ErrorId ZvzkConnectionStateIncorrectExpected;
    static const ErrorId FailSetupUnixDomainSocket;
    static const ErrorId ZVPORTServerNotValid;
    static const ErrorId CannotFindHostnameUseZVPORT;
    static const ErrorId CannotConnectZvzk;
    static const ErrorId ZvzkUnableRegisterZookeeperServers;
    static const ErrorId RpcPartnerViolatedMessageOrdering;
    static const ErrorId CertificateFailedValidation;
    static const ErrorId CertificateMalformed;
    static const ErrorId CertificateSSubjectDoesntMatch;
    static const ErrorId CertificateChainFailedValidation;
    static const ErrorId SSLConnectionAcceptFailed;
    static const ErrorId SSLConnectionAcceptFailedTimeout;
    // SSLConnectFailedRemoveSSL and SSLConnectTimedOut are separate from this id. Code that
    // retries or reports failed SSL connections must decide on each of the three, and on
    // TCPConnectFailed for plain connections.
    static const ErrorId SSLConnectFailed;
    static const ErrorId SSLConnectTimedOut;
    static const ErrorId SSLReceivedEOFClosingConnection;
    // Only a final letter separates this name from RpcTransportMessageOverLimits. Both exist, so a
    // slip between them compiles without complaint and tests for the wrong message.
    static const ErrorId RpcTransportMessageOverLimit;
    static const ErrorId PartialVariablesOverLimit;
    static const ErrorId RpcTransportMessageOverLimits;
    static const ErrorId TCPReceiveBelowMinimumRate;
    static const ErrorId AnswerOverBound;
};

// Subsystem 4: server infrastructure (the entries the client tests).
struct MsgDb
{
    // This struct names only part of its subsystem, the entries the client tests. Code that looks
    // up a received code of subsystem 4 must therefore be ready to find no entry for it.
    static const int subsystem = 4;
    // The next entry also reports a request that is too large, but under its own id. Testing this
    // one alone misses the case that concerns server memory.
    static const ErrorId RequestTooLargeOverSee;
    static const ErrorId RequestTooLargeServerMemory;
    static const ErrorId PathNotUnderClientS;
    static const ErrorId TooManyEntriesField;
    static const ErrorId ValueFieldMustOne;
    static const ErrorId WrongNumberWordsField;
    static const ErrorId MissingRequiredField;
    static const ErrorId UnknownFieldName;
    static const ErrorId UnknownTypeTypeFieldField;
    static const ErrorId UnknownOptionOptionFieldField;
    static const ErrorId SyntaxError;
    static const ErrorId ErrorDetectedLine;
    static const ErrorId TooManyRowsScannedOver;
    static const ErrorId NoMatchingEndQuote;
    static const ErrorId ExcessiveCombinationsWildcardPathMaps;
};

// Subsystem 6: server command messages (the entries the client tests).
struct MsgDm
{
    static const int subsystem = 6;
    static const ErrorId JobDeleted;
    static const ErrorId NoNoSuchChangelist;
    static const ErrorId DontHavePermissionOperation;
    static const ErrorId InvalidChangelistNumber;
    static const ErrorId Unknown;
    static const ErrorId ClientClientCanOnlyUsed;
    static const ErrorId MustReferClientDepot;
    static const ErrorId AccessUserUserHasNot;
    static const ErrorId ChunkMapFormatErrorSource;
    static const ErrorId Saved;
    static const ErrorId DepotFileDepotRevActionChangeType;
    static const ErrorId From;
    // Two entries would share the name Sync, so each carries digits to stay unique. The digits are
    // part of the identifier, and there is no plain Sync member to fall back on.
    static const ErrorId Sync262;
    static const ErrorId Sync263;
    static const ErrorId CantExclusiveFileAlreadyOpened;
    static const ErrorId CantAlreadyOpened;
    static const ErrorId Reopened;
    static const ErrorId CurrentlyOpened;
    static const ErrorId Opened;
    static const ErrorId Abandoned;
    static const ErrorId Cleared;
    // MsgDm has two deletion entries, this one and Deleted341, and no plain Deleted; MsgGraph does
    // have one. Here the entry stands between Cleared and Reverted, while Deleted341 stands
    // between Added and Replacing.
    static const ErrorId Deleted316;
    static const ErrorId Reverted;
    // The four Unlocked entries run parallel to Abandoned, Cleared, Deleted316 and Reverted, in
    // the same order. Code that recognises an outcome such as a revert has to accept both forms:
    // Reverted and UnlockedReverted are different ids.
    static const ErrorId UnlockedAbandoned;
    static const ErrorId UnlockedCleared;
    static const ErrorId UnlockedDeleted;
    static const ErrorId UnlockedReverted;
    static const ErrorId ReopenedUserType;
    static const ErrorId Vs;
    static const ErrorId MergeUsingBase;
    static const ErrorId Merging;
    static const ErrorId Added;
    static const ErrorId Deleted341;
    static const ErrorId Replacing;
    static const ErrorId OpenedCantDeleted;
    static const ErrorId OpenedCantReplaced;
    static const ErrorId Updating;
    static const ErrorId Refreshing;
    static const ErrorId OpenedNotBeingChanged;
    // Three entries have names that begin with Opened and end in Changed: OpenedNotBeingChanged,
    // this one and OpenedLaterRevisionNotChanged. They are independent ids, so a caller that wants
    // to catch files left alone must list them all.
    static const ErrorId OpenedNotChanged;
    static const ErrorId OpenedLaterRevisionNotChanged;
    static const ErrorId UserDoesntExist;
    static const ErrorId NoNoSuchUser;
    static const ErrorId FileFileNotClientView;
    static const ErrorId ProtectedProtectedNamespaceAccessDenied;
    static const ErrorId NoNoSuchFile;
    // One of three similar ids, with FileFileNotClientView and FileFileNotClient396. A test for a
    // file outside the client has to include each of them, since none covers the other two.
    static const ErrorId FileFileNotClient376;
    static const ErrorId FileFileNotClient396;
    static const ErrorId UsingBaseRemapped;
    static const ErrorId MergingUsingBase;
    static const ErrorId SyncUsingBaseRemapped;
    // Limit messages are split over two subsystems. This entry and OpeningTooManyFilesOver are in
    // subsystem 6, while TooManyRowsScannedOver and RequestTooLargeOverSee are in subsystem 4. A
    // filter on one subsystem number finds only half of these four.
    static const ErrorId OperationTookTooLongOver;
    static const ErrorId ProtectionsTableEmpty;
    static const ErrorId OpeningTooManyFilesOver;
    static const ErrorId InvalidParentFieldCheckStream;
    static const ErrorId ImportPathNotUnderAccessible;
    static const ErrorId StreamHierarchyEndlessLoop;
    static const ErrorId MissingStreamNameStreamHierarchy;
    static const ErrorId StreamNotCorrectFormatDepotname;
    static const ErrorId ViewMustRelativeNotContain;
    static const ErrorId ImportedPathRequiresLeadingSlashes;
    static const ErrorId HasBeenUnloadedMustReloaded;
    static const ErrorId ClientCannotUsedUnloadedStream;
    static const ErrorId InternalError;
};

// Subsystem 7: server messages (the entries the client tests).
struct MsgServer
{
    static const int subsystem = 7;
    static const ErrorId ClientSideOperationFailedCommand;
    static const ErrorId IllegalCommandUsageTryZv;
    static const ErrorId QuarnelPasswordZVPASSWDInvalidUnset;
    static const ErrorId UnicodeServerPermitsOnlyUnicode;
    static const ErrorId UnknownCommandTryZvHelp;
    static const ErrorId PasswordInvalid;
    static const ErrorId UserNameIllegal;
    static const ErrorId ClientNameIllegal;
    static const ErrorId SpecificationNotCorrectedGivingUp;
    static const ErrorId PasswordMustSetBeforeAccess;
    // Login problems have no common id. An expired session, a logged-out session, an invalid
    // password and an expired password are separate entries, so code that reacts by asking for a
    // login must name each case it wants to handle.
    static const ErrorId SessionHasExpiredPleaseLogin;
    static const ErrorId SessionLoggedOutPleaseLogin;
    static const ErrorId SecurityLevelServerRequiresPassword;
    static const ErrorId PasswordNotAllowedServerSecurity;
    static const ErrorId ErrorSpecification;
    static const ErrorId ClientTooOldUseServer;
    static const ErrorId PasswordHasExpiredPleaseChange;
    static const ErrorId NetworkAddressDoesNotInclude;
    static const ErrorId MultiFactorAuthenticationRequiredRun;
};

// Subsystem 8: client-side messages.
struct MsgClient
{
    // Compare client messages through their ids and not through their texts. The texts keep their
    // misspellings on purpose, and some misspellings reach the member names too, as in
    // FailedChangeDirecitory; correcting such a name breaks every use of it.
    static const int subsystem = 8;
    static const ErrorId ConnectServerFailedCheckZVPORT;
    static const ErrorId FatalClientErrorDisconnecting;
    static const ErrorId UnknownFlagTryHelp;
    // Not the same entry as CantOverwriteExistingFile further down. Code that handles a local file
    // standing in the way has to consider both.
    static const ErrorId CantClobberWritableFile;
    static const ErrorId CantCreateDirectory;
    static const ErrorId EOFReadingTerminal;
    static const ErrorId CantEditTypeFile;
    static const ErrorId NoMergeProgramSpecifiedZVMERGE;
    static const ErrorId SymlinkFileCantAdded;
    static const ErrorId CouldNotStartAnotherToolServer;
    static const ErrorId CouldNotStartToolServer;
    static const ErrorId CouldNotCreateCommandSend;
    static const ErrorId CouldNotSendCommandToolServer;
    static const ErrorId OutMemory;
    static const ErrorId CouldNotFindApplication;
    static const ErrorId EDITORSIGNATUREMust4Characters;
    static const ErrorId MustResolveManually;
    static const ErrorId NonTextFileMerge;
    static const ErrorId DiffChunksYoursTheirsBoth;
    static const ErrorId DiffChunksBetweenYoursTheirs;
    static const ErrorId AcceptEditEDiffD;
    static const ErrorId ThereStillChangeMarkersConfirm;
    static const ErrorId UseAeIndicateOriginalEdits;
    static const ErrorId OverridesChangesConfirmAcceptY;
    static const ErrorId AcceptAySkipHelp;
    static const ErrorId AcceptAyEditEtEy;
    static const ErrorId NonTextDiffYoursTheirs;
    static const ErrorId InvalidMarshalledDataSuppliedInput;
    // The digits separate this entry from Assuming41. The two are not interchangeable, and the
    // names give no hint of the difference, so consult the text of each before choosing.
    static const ErrorId Assuming30;
    static const ErrorId UsingInstead;
    static const ErrorId FileCantAdded;
    static const ErrorId ZeroconfResolvedNamePort;
    static const ErrorId CantOverwriteExistingFile;
    static const ErrorId FileDoesNotExist;
    static const ErrorId Ticket;
    static const ErrorId CorruptedDuringTransferBadServer;
    static const ErrorId FileNotInsidePermittedFilesystem;
    static const ErrorId CommandLineTooLongMaximum;
    static const ErrorId ErrorOpeningFile;
    static const ErrorId Assuming41;
    static const ErrorId UnknownZVCHARSET;
    static const ErrorId EditedFileKeptDueErrors;
    static const ErrorId FileLockingCheckFailedQuarnel;
    static const ErrorId FailedChangeDirecitory;
    static const ErrorId NothingDoExistingDvcsTree;
    static const ErrorId NoServerRootFound;
    static const ErrorId ZvdServerFailedInitialize2015;
    static const ErrorId RemoteServerNotConfiguredClone;
    static const ErrorId NotValidMainlineStreamName;
    static const ErrorId Cloning;
    static const ErrorId UserNotCurrentlyLoggedPort;
    static const ErrorId RunZvUPLogin;
    static const ErrorId RemoteMapEntryCannotAllocated;
    static const ErrorId RemoteCloneSpecInvalid;
    static const ErrorId RemoteSpecReferencesMultipleDepots;
    static const ErrorId RemoteServerPortDoesNot;
    static const ErrorId FilepathCannotMapped;
    static const ErrorId FilepathTooWideOpen;
    static const ErrorId FilepathContainsEmbeddedWildcard;
    static const ErrorId FilepathContainsIllegalCharacters;
    static const ErrorId RemoteAlreadyCached;
    static const ErrorId NoRemoteCache;
    static const ErrorId CaseFlagMustSetC0C1;
    static const ErrorId UnicodeMustSet01;
    static const ErrorId ChangeContainingTotalFileRevision;
    static const ErrorId ServerHelperApiAlreadyRefersLocalQuarnel;
    static const ErrorId ServerHelperApiAlreadyRefersRemoteQuarnel;
    // The alias errors do not all share one prefix. Most begin with AliasSyntaxError, but the
    // AliasDefinition entries, HaveNoAliasesDefined and ThereNoAliasWhichApplies belong to the
    // same topic and are easily missed in a search by prefix.
    static const ErrorId AliasSyntaxErrorExtraEquals;
    static const ErrorId AliasSyntaxErrorMissingEquals;
    static const ErrorId AliasDefinitionExceedsComplexityLimit;
    static const ErrorId AliasDefinitionDoesNotContain;
    static const ErrorId AliasSyntaxErrorArgNot;
    static const ErrorId AliasSyntaxErrorUnexpectedCharacter;
    static const ErrorId AliasSyntaxErrorMultipleInput;
    static const ErrorId AliasSyntaxErrorMultipleOutput;
    static const ErrorId AliasSyntaxErrorUnrecognizedRedirection;
    static const ErrorId HaveNoAliasesDefined;
    static const ErrorId AliasSyntaxErrorNoTransformation;
    static const ErrorId AliasSyntaxErrorEmptyTransformation;
    static const ErrorId AliasSyntaxErrorAliasDefinition;
    static const ErrorId AliasSyntaxErrorZvsubstShould;
    static const ErrorId AliasSyntaxErrorZvsubstInput;
    static const ErrorId AliasSyntaxErrorZvsubstOutput;
    static const ErrorId AliasSyntaxErrorNotUnderstood;
    static const ErrorId ThereNoAliasWhichApplies;
    static const ErrorId AliasSyntaxErrorNoPattern;
    static const ErrorId CantModifiedFile;
    static const ErrorId ProgrammingError;
    static const ErrorId CantNavigateURLProtocolMust;
    static const ErrorId NavigateURL;
    static const ErrorId DirectoryPrivateKeyCertificateNot;
    static const ErrorId DirectoryNotEmpty;
    static const ErrorId CantRevertMovedFileSince;
    static const ErrorId BadFiletypeCode;
    static const ErrorId BadLineEndingFlagFiletype;
    static const ErrorId BadUncompressFlagFiletypeCode;
    // Entries about AltSync start here and run to AltSyncErrorFailedStartAltSync. The short name
    // AltSyncError is one entry among them and not a parent of the others, so testing it does not
    // catch the more specific ones.
    static const ErrorId AltSyncErrorInvalidJSONResponse;
    static const ErrorId AltSyncErrorJSONResponseMissing;
    static const ErrorId AltSyncErrorJSONResponseContains;
    static const ErrorId AltSyncError;
    static const ErrorId AltSyncErrorCannotPassthroughAltSync;
    static const ErrorId AltSyncErrorZVAPINotBuilt;
    static const ErrorId AltSyncErrorFailedStartAltSync;
    static const ErrorId DataReceivedOutBoundaries;
};

// Subsystem 10: help texts of the trust command.
struct MsgTrust
{
    // The number must stay different from that of every other struct. If two structs shared it,
    // equal subcodes in both would give the same subsystem and subcode, and a lookup would return
    // whichever entry comes first.
    static const int subsystem = 10;
    static const ErrorId TrustEstablishTrustSSLConnection;
    static const ErrorId ZvPPortTrustY;
    static const ErrorId OnlySSLConnectionsRequireTrust;
    static const ErrorId CannotTrustSelfSignedCertificate;
};

// Subsystem 14: the client framework's own messages.
struct MsgFramework
{
    static const int subsystem = 14;
    static const ErrorId Msg1;
    static const ErrorId Msg2;
    static const ErrorId OnlyLaterServersSupported;
    static const ErrorId ClientClientHasNoRoot;
    static const ErrorId OperationCancelledUser;
    static const ErrorId DiffErrorMissingFile;
    static const ErrorId ErrorComparingBinaryFiles;
    static const ErrorId BinaryFilesDiffer;
    static const ErrorId BinaryFilesEquivalent;
    static const ErrorId ErrorLineFieldSpecification;
    static const ErrorId NoCloneSequenceEntry;
    static const ErrorId PersonalServerAlreadyExists;
    static const ErrorId DepotMappingRequiresTwoForward;
    static const ErrorId PersonalServerInitializationStepFailed;
    static const ErrorId IllegalRemoteSpecName;
    static const ErrorId PersonalServerCouldNotWritten;
    static const ErrorId CouldNotFetchRemote;
    static const ErrorId CouldNotFinalizePersonalServer;
    // MsgServer has a member with this same name in subsystem 7, while this one belongs to
    // subsystem 14. The struct name in front decides which message is meant, so a check for a
    // client that is too old may need both.
    static const ErrorId ClientTooOldUseServer;
};

// Subsystem 16: graph repository messages (the entries the client tests).
struct MsgGraph
{
    // Opened, Added, Updating, OpenedNotBeingChanged and Refreshing also exist in MsgDm under
    // subsystem 6. Code that handles such replies for both kinds of repository has to test the
    // pair, for example MsgDm::Added and MsgGraph::Added.
    static const int subsystem = 16;
    static const ErrorId CommitTree;
    static const ErrorId Opened;
    static const ErrorId Added;
    static const ErrorId Deleted;
    static const ErrorId Updating;
    static const ErrorId OpenedNotBeingChanged;
    static const ErrorId OpenedDeleteNotChanged;
    static const ErrorId Refreshing;
};

// Subsystem 17: scripting and extensions.
struct MsgScript
{
    static const int subsystem = 17;
    static const ErrorId RuntimeError;
    static const ErrorId ScriptRanOverLimit;
    static const ErrorId ErrorObjectPassedScriptingAlready;
    static const ErrorId InstallingExtensionVersion;
    static const ErrorId UpdatingExtensionVersionPreviousVersion;
    static const ErrorId CouldNotLoadExtensionExtName;
    static const ErrorId ExtensionRevConfigCfgNot;
    static const ErrorId ExtensionHasCodingError;
    // MsgClient also declares ProgrammingError, in subsystem 8. Always write the struct name you
    // mean, since the two ids do not match each other.
    static const ErrorId ProgrammingError;
    static const ErrorId ClientExtensionMessage10;
    static const ErrorId ClientExtensionMessage11;
    static const ErrorId ClientExtensionPrompt;
    static const ErrorId CommandRejectedClientExtension;
    static const ErrorId ClientExtensionFailed;
    static const ErrorId OverwritingExtensionVersion;
    static const ErrorId ErrorLoadingResource;
    static const ErrorId UnknownScriptLanguage;
    static const ErrorId UnknownScriptLanguageLangVersion;
    // Easily confused with ExtensionHasCodingError above. Both are valid members, so a mix-up is
    // not caught by the compiler.
    static const ErrorId ExtensionCodingError;
    static const ErrorId ExtensionIncompatibleProdSupportsExtProds;
    static const ErrorId ScriptExtensionSupportNotPresent;
    static const ErrorId DeletingExtension;
    static const ErrorId LuaOsExecuteFunctionCalled;
    static const ErrorId InstallingExtensionCertificate;
    static const ErrorId DeletingExtensionCertificate;
    static const ErrorId ScriptError;
};

// Subsystem 18: further server messages (the entries the client tests).
struct MsgServer2
{
    // Server messages thus occupy two subsystems, 7 and 18. A test of the form subsystem ==
    // MsgServer::subsystem leaves out the entries declared here.
    static const int subsystem = 18;
    static const ErrorId NoJournalRotationPastDays;
};

// Subsystem 19: further server command messages (the entries the client tests).
struct MsgDm2
{
    // As with the server messages, the command messages continue under a second number: 6 in MsgDm
    // and 19 here. A filter on the subsystem has to accept both.
    static const int subsystem = 19;
    static const ErrorId SpecMissingBuiltinField;
};

// Subsystem 20: setting descriptions (examples).
struct MsgConfig
{
    static const int subsystem = 20;
    static const ErrorId EnablesDebugLoggingDatabase;
};

// One row of the catalogue. It holds the packing fields in separate form next to a pointer to the
// id, so a check can compare them with the packed code. The row and the definition of its id must
// be changed together, or the two disagree.
struct MsgCatalogEntry
{
    // Points at the id instead of copying it. The ids are static members, so the pointer stays
    // valid for the whole run, and their addresses can be taken before the ids themselves have
    // been initialised.
    const ErrorId *id;
    // Member names repeat between structs, as Opened does in MsgDm and MsgGraph, so a bare member
    // name is not a unique key without the subsystem.
    const char *name;
    int subsystem;
    // Together with subsystem this is the key of the entry. Severity, generic and args are not
    // part of it: two rows that differ only in those three would clash, and a lookup would return
    // the first.
    int subcode;
    int severity;
    int generic;
    int args;
};

// Gives access to the catalogue in two ways: a walk over all rows, or a lookup that takes
// subsystem and subcode combined in one int. The lookup returns the id and not the row, so a
// caller that needs the name or severity must search the rows itself, and must test the result for
// null before using it.
struct MsgCatalog
{
    // The bare pointer carries no length, so take the bound from Count() and do not rely on an end
    // marker. With a count of 3, for example, the valid indexes are 0, 1 and 2.
    static const MsgCatalogEntry *Entries();
    // Must agree with the number of rows behind Entries(): too large a value sends a loop past the
    // end of the table, and too small a value hides the last entries from it.
    static int Count();
    // The first entry with this subsystem and subcode, or null.
    static const ErrorId *Find(int uniqueCode);
};
