/*
 * Assembles a forward's subject and body from one record's CP932 slots, with SenderAddress also
 * supplying the sender line of the body.
 */
#include "ForwardText.h"

#include "SetToName.h"
#include "core/TextRoutines.h"
#include "core/Texts.h"

namespace vm {

std::string SenderAddress(RecordView rec) {
    static const std::string kWidePercent = jp("％");
    const std::string name(rec[slot::FromName]);
    const std::string site(rec[slot::FromSite]);
    // With name "taro" and site "abc" the result is "taro%abc"; a name "taro%abc" comes back
    // unchanged, so no second site is added.
    if (site.empty() || name.find('%') != std::string::npos ||
        name.find(kWidePercent) != std::string::npos)
        return name;
    return name + "%" + site;
}

std::string ForwardTitle(RecordView rec) {
    return "Fw: " + std::string(rec[slot::Title]);
}

std::string ForwardBody(RecordView rec) {
    static const std::string kHead = jp("---------- 転送メッセージ ----------");
    static const std::string kFrom = jp("送信者 : ");
    static const std::string kDate = jp("送信日時 : ");
    static const std::string kTo = jp("宛先 : ");
    static const std::string kTitle = jp("表題 : ");
    static const std::string kCrLf = "\r\n";
    std::string to;
    SetToName(std::string(rec[slot::ToName]), std::string(rec[slot::ToList]), to);
    // Two line ends come first, so the head stands on the third line. The body alone goes through
    // UnescapeField; the other slots go in as held.
    return kCrLf + kCrLf + kHead + kCrLf + kFrom + SenderAddress(rec) + kCrLf + kDate +
           std::string(rec[slot::FromDate]) + kCrLf + kTo + to + kCrLf + kTitle +
           std::string(rec[slot::Title]) + kCrLf + kCrLf + UnescapeField(rec[slot::Honbun]);
}

}  // namespace vm
