// Placeholder bodies of the source steps, replaced by the real pages.
#include "wizard/source_pages.h"

namespace wizard {

SourcePages::SourcePages(SourcePagesHost& host, forms::Registry& registry)
    : host_(host), registry_(registry) {}
SourcePages::~SourcePages() = default;

void SourcePages::Build(int, QWidget*) {}
void SourcePages::Enter(int) {}
void SourcePages::Leave(int) {}
void SourcePages::SyncRecordPanel() {}
void SourcePages::FinishRecordStep() {}
QString SourcePages::CdStatusText() const {
    return {};
}
bool SourcePages::CdTransferEnabled() const {
    return false;
}
bool SourcePages::CdTransferring() const {
    return false;
}
void SourcePages::StartCdTransfer() {}
void SourcePages::AbortCdTransfer() {}
void SourcePages::CloseRecorderForNext() {}
void SourcePages::MMControl_StopClick() {}
void SourcePages::Unload() {}

void SourcePages::SetFileName(const QString&) {}
void SourcePages::SetDrives(const QStringList&) {}
void SourcePages::SetTrackList(const QStringList&, bool) {}
void SourcePages::SelectTrack(int) {}
void SourcePages::SetPosition(const QString&) {}
void SourcePages::SetPlayBar(bool, int) {}
void SourcePages::SetRipButton(bool, const QString&) {}
void SourcePages::SetStatus(const QString&) {}
void SourcePages::SetProgress(bool, int) {}
void SourcePages::SetTransportEnabled(bool) {}
void SourcePages::SetTransportButtons(bool, bool, bool, bool) {}

} // namespace wizard
