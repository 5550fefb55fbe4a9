// libFuzzer target: the reader of project, ensemble and drum kit files on any
// bytes, every key of the project read as the project reader reads it.
#include "core/profile_reader.h"
#include "core/project_keys.h"

#include <QByteArray>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Global::ProfileReader in(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    for (const Global::ProjectKey& key : Global::ProjectKeys())
        for (Global::Long format : {1, 2, 3}) {
            (void)in.integer(key, format);
            (void)in.text(key, format);
        }
    (void)in.real("Tempo", 120.0f);
    (void)in.text("KitName", QString());
    (void)in.integer("midi", "Channel1", 0);
    return 0;
}
