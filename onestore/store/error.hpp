#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace onestore::store {

// Every way the format layer refuses a file. The sentences live in error.cpp, in one table.
enum class Kind : std::uint8_t {
    Truncated,
    InvalidExGuid,
    ZeroGuidWithExtension,
    MissingGlobalId,
    UnrecognizedFileType,
    UnrecognizedFormat,
    UnsupportedVersion,
    MissingTransaction,
    OutsideDataArea,
    OverlappingChunks,
    BadLogNodeCount,
    TruncatedFragment,
    BadFragmentSignature,
    BadFragmentFooter,
    BadFragmentSequence,
    DuplicateList,
    ListNotInLog,
    NodeShorterThanHeader,
    UnsupportedBaseType,
    NotListReference,
    NotCommittedList,
    InvalidKeyContainer,
    CannotAppendToEmptyList,
    FragmentSequencesExhausted,
    FileDataStoreLacksList,
    RootSpaceNotDeclared,
    UnexpectedRootListNode,
    RootSpaceBeforeDeclaration,
    MultipleRootSpaces,
    EmptySpaceManifest,
    SpaceIdentityMismatch,
    NoRevisionManifestList,
    EmptyRevisionManifestList,
    RevisionListOfOtherSpace,
    UnexpectedNodeBetweenManifests,
    RevisionEncodingMismatch,
    InvalidRevision,
    DependencyNotEarlier,
    DependencyEncryptionChange,
    UnterminatedManifest,
    GroupLacksOverrides,
    KeyEncodingMismatch,
    MixedEncryption,
    KeyLacksDataReference,
    SpaceChangesKey,
    DuplicateRevision,
    InvalidLabel,
    DuplicateSpace,
    UnknownSpace,
    UnknownDependency,
    DependencyCycle,
    UnsupportedManifestNode,
    DeclaredInsideIdTable,
    InvalidTocObjectType,
    RevisionWithoutDeclaration,
    InvalidFileDataFlags,
    ObjectLacksDataReference,
    PropertySetFlagsMismatch,
    ReadOnlyChecksumMismatch,
    ObjectTypeChanged,
    ImmutableDataChanged,
    SignatureDataChanged,
    UnterminatedIdTable,
    IdEntryOutsideTable,
    IdImportOverflows,
    IdImportExceedsTable,
    IdImportMissingEntry,
    InvalidIdEntry,
    IdTableEndWithoutStart,
    IdTableRepeatsGuid,
    RepeatedObjectGroup,
    EmptyObjectGroup,
    ObjectGroupMismatch,
    UnexpectedGroupNode,
    OverrideLacksData,
    OverrideTargetsUndeclared,
    OverrideChecksumMismatch,
    InconsistentStreamFlags,
    PropertyTooLong,
    NonSetArrayElement,
    TooManyPropertySets,
    UnsupportedPropertyType,
    UnconsumedReferences,
    TrailingData,
    EncryptedReferences,
    RootOfMultipleRoles,
    ReachableUndeclared,
    ReferenceCountOverflow,
    ObjectCycle,
    StoredCountDisagrees,
    NoActiveRevision,
    OwnSpaceReference,
    ContextWithoutRevision,
    SpaceCycle,
    OddFileReference,
    InvalidUtf16FileReference,
    InvalidFileReferenceSyntax,
    FileDataNotDeclared,
    FileDataLacksReference,
    DuplicateFileData,
    InvalidFileDataHeader,
    InvalidFileDataFooter,
};

// The last kind, for tables indexed by kind.
inline constexpr Kind LAST_KIND = Kind::InvalidFileDataFooter;

// The fixed English sentence of a kind.
std::string_view sentence(Kind kind);

// A format error: a fixed sentence and the file offset of the failing structure (0 where no single
// position applies). A plain value; it never allocates.
struct Error {
    Kind kind;
    std::uint64_t offset = 0;

    std::string_view message() const { return sentence(kind); }
    // "Truncated structure at byte 0x400"
    std::string to_string() const;
    // Error { offset: 1024, message: "Truncated structure" }
    std::string debug() const;

    friend bool operator==(const Error&, const Error&) = default;
};

std::ostream& operator<<(std::ostream& out, const Error& error);

}  // namespace onestore::store
