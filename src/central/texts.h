#ifndef LABDESK_CENTRAL_TEXTS_H_
#define LABDESK_CENTRAL_TEXTS_H_

#include "platform/encoding.h"

// What the programs of the central store say of the database itself.
namespace labdesk::central_texts {

inline constexpr text cannot_connect{"无法连接数据库：{}"};
// The tables' version, then this program's.
inline constexpr text schema_newer{
    "数据库中的表是第 {} 版，本程序只认识到第 {} 版：请先升级 labdesk"};

}  // namespace labdesk::central_texts

#endif  // LABDESK_CENTRAL_TEXTS_H_
