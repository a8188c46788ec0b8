#pragma once
// What the build was configured with that changes from release to release: the
// version and the update settings. They live in one generated unit
// (BuildInfo.cpp in the build folder), so a build that differs only in them
// recompiles that unit alone and relinks.

namespace lumetra {

struct BuildInfo
{
    // "0.1.51": the LUMETRA_VERSION build setting, or the project's version.
    static const char *version();
    // The update-signing public key (minisign.pub, Base64 as a whole); empty: no updates.
    static const char *updatePublicKey();
    // The release manifest's address; empty: the one on the service's host.
    static const char *updateEndpoint();
};

} // namespace lumetra
