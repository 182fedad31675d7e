<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name></name>
    <message id="action.custom">
        <source>自定义动作</source>
        <translation>自定义动作</translation>
    </message>
    <message id="action.water">
        <source>端水提醒</source>
        <translation>端水提醒</translation>
    </message>
    <message id="action.eyeMask">
        <source>眼罩休息</source>
        <translation>眼罩休息</translation>
    </message>
    <message id="action.fruit">
        <source>水果点心</source>
        <translation>水果点心</translation>
    </message>
    <message id="action.stretch">
        <source>伸个懒腰</source>
        <translation>伸个懒腰</translation>
    </message>
    <message id="actions.empty">
        <source>还没有可以设置的动作。</source>
        <translation>还没有可以设置的动作。</translation>
    </message>
    <message id="actions.manage">
        <source>显示或隐藏动作</source>
        <translation>显示或隐藏动作</translation>
    </message>
    <message id="custom.request">
        <source>定制专属动作…</source>
        <translation>定制专属动作…</translation>
    </message>
    <message id="login.start">
        <source>登录时启动</source>
        <translation>登录时启动</translation>
    </message>
    <message id="login.writeFailed">
        <source>无法写入“%1”：%2</source>
        <translation>无法写入“%1”：%2</translation>
    </message>
    <message id="login.removeFailed">
        <source>无法删除“%1”：%2</source>
        <translation>无法删除“%1”：%2</translation>
    </message>
    <message id="menu.closeScene">
        <source>关闭当前提醒</source>
        <translation>关闭当前提醒</translation>
    </message>
    <message id="menu.idle">
        <source>没有待提醒的计划</source>
        <translation>没有待提醒的计划</translation>
    </message>
    <message id="menu.quit">
        <source>退出 Restova</source>
        <translation>退出 Restova</translation>
    </message>
    <message id="menu.tip">
        <source>Restova 休息提醒</source>
        <translation>Restova 休息提醒</translation>
    </message>
    <message id="package.manifest">
        <source>动作包清单格式不受支持。</source>
        <translation>动作包清单格式不受支持。</translation>
    </message>
    <message id="package.video">
        <source>动作包缺少透明视频。</source>
        <translation>动作包缺少透明视频。</translation>
    </message>
    <message id="package.alpha">
        <source>动作视频没有透明通道，导入后会盖住整个桌面。</source>
        <translation>动作视频没有透明通道，导入后会盖住整个桌面。</translation>
    </message>
    <message id="package.size">
        <source>动作视频尺寸与清单不一致。</source>
        <translation>动作视频尺寸与清单不一致。</translation>
    </message>
    <message id="package.duration">
        <source>动作视频时长不受支持。</source>
        <translation>动作视频时长不受支持。</translation>
    </message>
    <message id="package.still">
        <source>动作包缺少透明尾帧。</source>
        <translation>动作包缺少透明尾帧。</translation>
    </message>
    <message id="package.import">
        <source>导入动作包…</source>
        <translation>导入动作包…</translation>
    </message>
    <message id="package.installing">
        <source>正在导入动作包…</source>
        <translation>正在导入动作包…</translation>
    </message>
    <message id="package.imported">
        <source>已导入“%1”。</source>
        <translation>已导入“%1”。</translation>
    </message>
    <message id="package.preview">
        <source>可以在“预览动作”菜单里看看它。</source>
        <translation>可以在“预览动作”菜单里看看它。</translation>
    </message>
    <message id="package.select">
        <source>选择一个 .buddyaction 动作包文件夹</source>
        <translation>选择一个 .buddyaction 动作包文件夹</translation>
    </message>
    <message id="package.decode.syntax">
        <source>manifest.json 不是有效的 JSON：%1</source>
        <translation>manifest.json 不是有效的 JSON：%1</translation>
    </message>
    <message id="package.decode.root">
        <source>manifest.json 的内容不是 JSON 对象。</source>
        <translation>manifest.json 的内容不是 JSON 对象。</translation>
    </message>
    <message id="package.decode.missing">
        <source>manifest.json 缺少“%1”。</source>
        <translation>manifest.json 缺少“%1”。</translation>
    </message>
    <message id="package.decode.type">
        <source>manifest.json 中“%1”的类型不对。</source>
        <translation>manifest.json 中“%1”的类型不对。</translation>
    </message>
    <message id="package.decode.ending">
        <source>manifest.json 中的结束方式“%1”不受支持，应为 stay 或 dismiss。</source>
        <translation>manifest.json 中的结束方式“%1”不受支持，应为 stay 或 dismiss。</translation>
    </message>
    <message id="package.fs.read">
        <source>无法读取“%1”：%2</source>
        <translation>无法读取“%1”：%2</translation>
    </message>
    <message id="package.fs.create">
        <source>无法创建文件夹“%1”。</source>
        <translation>无法创建文件夹“%1”。</translation>
    </message>
    <message id="package.fs.createReason">
        <source>无法创建文件夹“%1”：%2</source>
        <translation>无法创建文件夹“%1”：%2</translation>
    </message>
    <message id="package.fs.copy">
        <source>无法把“%1”复制到“%2”：%3</source>
        <translation>无法把“%1”复制到“%2”：%3</translation>
    </message>
    <message id="package.fs.move">
        <source>无法把动作包放到“%1”：%2</source>
        <translation>无法把动作包放到“%1”：%2</translation>
    </message>
    <message id="package.media.unreadable">
        <source>无法读取视频“%1”：%2</source>
        <translation>无法读取视频“%1”：%2</translation>
    </message>
    <message id="package.media.codec">
        <source>视频“%1”使用的编码 %2 无法解码。</source>
        <translation>视频“%1”使用的编码 %2 无法解码。</translation>
    </message>
    <message id="package.media.large">
        <source>视频“%1”的画面太大。</source>
        <translation>视频“%1”的画面太大。</translation>
    </message>
    <message id="package.media.slow">
        <source>读取视频“%1”耗时过长，已停止。</source>
        <translation>读取视频“%1”耗时过长，已停止。</translation>
    </message>
    <message id="pack.checked">
        <source>%1 通过检查：结构版本 %2，结束方式 %3，尺寸 %4×%5，开场视频 %6 秒</source>
        <translation>%1 通过检查：结构版本 %2，结束方式 %3，尺寸 %4×%5，开场视频 %6 秒</translation>
    </message>
    <message id="pack.checked.idle">
        <source>%1 通过检查：结构版本 %2，结束方式 %3，尺寸 %4×%5，开场视频 %6 秒，待机视频 %7 秒</source>
        <translation>%1 通过检查：结构版本 %2，结束方式 %3，尺寸 %4×%5，开场视频 %6 秒，待机视频 %7 秒</translation>
    </message>
    <message id="pack.help">
        <source>用法：restova-pack 命令 [参数]
  check 目录      像导入时一样检查 .buddyaction 动作包
  install 目录    检查并把动作包安装到 Restova 的动作库
  new 输出 --intro 文件 …  把透明动画（GIF、APNG、WebP、WebM、PNG 帧…）做成动作包
  list            列出已安装的动作包
  命令 --help     显示该命令的说明
  --version       显示版本并退出
退出码：0 成功；10 清单无效；11 缺少视频；12 视频没有透明通道；13 尺寸不符；14 时长不受支持；15 缺少尾帧；20 其他错误；2 用法错误。</source>
        <translation>用法：restova-pack 命令 [参数]
  check 目录      像导入时一样检查 .buddyaction 动作包
  install 目录    检查并把动作包安装到 Restova 的动作库
  new 输出 --intro 文件 …  把透明动画（GIF、APNG、WebP、WebM、PNG 帧…）做成动作包
  list            列出已安装的动作包
  命令 --help     显示该命令的说明
  --version       显示版本并退出
退出码：0 成功；10 清单无效；11 缺少视频；12 视频没有透明通道；13 尺寸不符；14 时长不受支持；15 缺少尾帧；20 其他错误；2 用法错误。</translation>
    </message>
    <message id="pack.help.check">
        <source>用法：restova-pack check 目录
检查清单、文件和视频（视频轨道、透明通道、尺寸、时长），不写入任何内容。通过时打印一行摘要。</source>
        <translation>用法：restova-pack check 目录
检查清单、文件和视频（视频轨道、透明通道、尺寸、时长），不写入任何内容。通过时打印一行摘要。</translation>
    </message>
    <message id="pack.help.install">
        <source>用法：restova-pack install 目录
检查动作包并以原子方式安装到动作库，替换同一动作已安装的包；打印该动作的标识。</source>
        <translation>用法：restova-pack install 目录
检查动作包并以原子方式安装到动作库，替换同一动作已安装的包；打印该动作的标识。</translation>
    </message>
    <message id="pack.help.list">
        <source>用法：restova-pack list
每行一个已安装的动作包：标识、标题、结构版本、结束方式。</source>
        <translation>用法：restova-pack list
每行一个已安装的动作包：标识、标题、结构版本、结束方式。</translation>
    </message>
    <message id="pack.help.new">
        <source>用法：restova-pack new 输出.buddyaction --intro 文件 [--idle 文件] [--end 文件|last]
                 --name-en 文本 --name-zh 文本 [--ending stay|dismiss] [--action water|eyeMask|fruit|stretch]
                 [--place lower-right|lower-left|centre] [--height 比例] [--size 宽x高] [--fps 帧率] [--trim] [--force]
把已有的透明动画做成可直接导入的动作包：GIF、APNG、动态 WebP、带透明通道的 WebM/Matroska（VP8/VP9）、ProRes 4444、QuickTime Animation、QuickTime 中的 PNG，或一个 PNG 帧文件夹（按名称排序）。
  --intro、--idle  开场动画和循环的待机动画，各不超过 30 秒
  --end 文件|last  尾帧：一张 PNG，或 last 取待机（否则开场）视频的最后一帧
  --name-en、--name-zh  动作的英文和中文名称（自定义动作必填）
  --ending         stay（默认，角色留在屏幕上）或 dismiss（开场后自行关闭）
  --action         改为替换某个内置动作的视频（结构版本 1，无名称、无结束方式）
  --place          角色的位置，默认 lower-right；始终位于 5:4 到 21:9 显示器都能看到的区域内
  --height         角色高度占画面高度的比例，默认 0.25（与内置角色相同）
  --size           视频尺寸，默认 1920x1080
  --fps            PNG 帧文件夹的帧率，默认 30
  --trim           超过 30 秒的动画只保留前 30 秒
  --force          替换已存在的输出文件夹
角色的范围取所有帧透明通道的并集，开场、待机和尾帧使用同一位置。先在输出旁的隐藏文件夹中生成，通过与 check 相同的检查后一次性改名到位。
示例：restova-pack new Wave.buddyaction --intro wave.gif --end last --name-en Wave --name-zh 挥手</source>
        <translation>用法：restova-pack new 输出.buddyaction --intro 文件 [--idle 文件] [--end 文件|last]
                 --name-en 文本 --name-zh 文本 [--ending stay|dismiss] [--action water|eyeMask|fruit|stretch]
                 [--place lower-right|lower-left|centre] [--height 比例] [--size 宽x高] [--fps 帧率] [--trim] [--force]
把已有的透明动画做成可直接导入的动作包：GIF、APNG、动态 WebP、带透明通道的 WebM/Matroska（VP8/VP9）、ProRes 4444、QuickTime Animation、QuickTime 中的 PNG，或一个 PNG 帧文件夹（按名称排序）。
  --intro、--idle  开场动画和循环的待机动画，各不超过 30 秒
  --end 文件|last  尾帧：一张 PNG，或 last 取待机（否则开场）视频的最后一帧
  --name-en、--name-zh  动作的英文和中文名称（自定义动作必填）
  --ending         stay（默认，角色留在屏幕上）或 dismiss（开场后自行关闭）
  --action         改为替换某个内置动作的视频（结构版本 1，无名称、无结束方式）
  --place          角色的位置，默认 lower-right；始终位于 5:4 到 21:9 显示器都能看到的区域内
  --height         角色高度占画面高度的比例，默认 0.25（与内置角色相同）
  --size           视频尺寸，默认 1920x1080
  --fps            PNG 帧文件夹的帧率，默认 30
  --trim           超过 30 秒的动画只保留前 30 秒
  --force          替换已存在的输出文件夹
角色的范围取所有帧透明通道的并集，开场、待机和尾帧使用同一位置。先在输出旁的隐藏文件夹中生成，通过与 check 相同的检查后一次性改名到位。
示例：restova-pack new Wave.buddyaction --intro wave.gif --end last --name-en Wave --name-zh 挥手</translation>
    </message>
    <message id="pack.new.seeHelp">
        <source>详见 restova-pack new --help。</source>
        <translation>详见 restova-pack new --help。</translation>
    </message>
    <message id="pack.new.missingName">
        <source>自定义动作需要两个名称：请用 --name-en 和 --name-zh 给出（或用 --action 替换内置动作的视频）。</source>
        <translation>自定义动作需要两个名称：请用 --name-en 和 --name-zh 给出（或用 --action 替换内置动作的视频）。</translation>
    </message>
    <message id="pack.new.invalidName">
        <source>名称“%1”不可用：去掉首尾空白后不能为空，最多 100 个字符，不能含控制字符或格式字符。</source>
        <translation>名称“%1”不可用：去掉首尾空白后不能为空，最多 100 个字符，不能含控制字符或格式字符。</translation>
    </message>
    <message id="pack.new.output">
        <source>“%1”不能作为动作包：文件夹名必须以 .buddyaction 结尾。</source>
        <translation>“%1”不能作为动作包：文件夹名必须以 .buddyaction 结尾。</translation>
    </message>
    <message id="pack.new.exists">
        <source>“%1”已存在，未做任何更改；加上 --force 可替换它。</source>
        <translation>“%1”已存在，未做任何更改；加上 --force 可替换它。</translation>
    </message>
    <message id="pack.new.unreadable">
        <source>无法把“%1”读作动画（%2）。请给出 GIF、APNG、动态 WebP、WebM、QuickTime 影片或 PNG 帧文件夹。</source>
        <translation>无法把“%1”读作动画（%2）。请给出 GIF、APNG、动态 WebP、WebM、QuickTime 影片或 PNG 帧文件夹。</translation>
    </message>
    <message id="pack.new.notAnimation">
        <source>“%1”里没有画面：请给出动画或 PNG 帧文件夹。</source>
        <translation>“%1”里没有画面：请给出动画或 PNG 帧文件夹。</translation>
    </message>
    <message id="pack.new.opaque">
        <source>“%1”没有透明像素；请导出带透明通道的版本，例如透明背景的 GIF、带透明的 PNG 序列，或从有透明通道的素材用 ffmpeg -i 素材 -c:v libvpx-vp9 -pix_fmt yuva420p 输出.webm。</source>
        <translation>“%1”没有透明像素；请导出带透明通道的版本，例如透明背景的 GIF、带透明的 PNG 序列，或从有透明通道的素材用 ffmpeg -i 素材 -c:v libvpx-vp9 -pix_fmt yuva420p 输出.webm。</translation>
    </message>
    <message id="pack.new.empty">
        <source>“%1”什么也不显示：每一帧的每个像素都是透明的。</source>
        <translation>“%1”什么也不显示：每一帧的每个像素都是透明的。</translation>
    </message>
    <message id="pack.new.long">
        <source>“%1”长于 30 秒；请剪短，或加上 --trim 只保留前 30 秒。</source>
        <translation>“%1”长于 30 秒；请剪短，或加上 --trim 只保留前 30 秒。</translation>
    </message>
    <message id="pack.new.write">
        <source>无法写入“%1”：%2。输出位置没有留下任何内容。</source>
        <translation>无法写入“%1”：%2。输出位置没有留下任何内容。</translation>
    </message>
    <message id="pack.new.check">
        <source>生成的动作包未通过检查：%1</source>
        <translation>生成的动作包未通过检查：%1</translation>
    </message>
    <message id="pack.new.progress">
        <source>%1：%2/%3 帧</source>
        <translation>%1：%2/%3 帧</translation>
    </message>
    <message id="pack.new.progress.open">
        <source>%1：%2 帧</source>
        <translation>%1：%2 帧</translation>
    </message>
    <message id="pack.new.needsValue">
        <source>%1 需要一个值。</source>
        <translation>%1 需要一个值。</translation>
    </message>
    <message id="pack.new.badValue">
        <source>%1 不接受“%2”。</source>
        <translation>%1 不接受“%2”。</translation>
    </message>
    <message id="pack.new.unknown">
        <source>未知选项 %1。</source>
        <translation>未知选项 %1。</translation>
    </message>
    <message id="pack.new.oneOutput">
        <source>请给出且只给出一个输出文件夹（以 .buddyaction 结尾）。</source>
        <translation>请给出且只给出一个输出文件夹（以 .buddyaction 结尾）。</translation>
    </message>
    <message id="pack.new.needsIntro">
        <source>请用 --intro 给出开场动画。</source>
        <translation>请用 --intro 给出开场动画。</translation>
    </message>
    <message id="pack.new.builtInExtras">
        <source>替换内置动作的动作包沿用内置标题和结束方式：--action 不能与 --name-en、--name-zh 或 --ending 同用。</source>
        <translation>替换内置动作的动作包沿用内置标题和结束方式：--action 不能与 --name-en、--name-zh 或 --ending 同用。</translation>
    </message>
    <message id="pack.new.shrunk">
        <source>按要求的高度角色会超出所有显示器都能看到的区域，已缩小以放进该区域。</source>
        <translation>按要求的高度角色会超出所有显示器都能看到的区域，已缩小以放进该区域。</translation>
    </message>
    <message id="pack.new.made">
        <source>%1：%2，开场视频 %3 秒，角色 %4×%5，位于 %6,%7</source>
        <translation>%1：%2，开场视频 %3 秒，角色 %4×%5，位于 %6,%7</translation>
    </message>
    <message id="pack.new.made.idle">
        <source>%1：%2，开场视频 %3 秒，待机视频 %4 秒，角色 %5×%6，位于 %7,%8</source>
        <translation>%1：%2，开场视频 %3 秒，待机视频 %4 秒，角色 %5×%6，位于 %7,%8</translation>
    </message>
    <message id="plan.everyHour">
        <source>每小时</source>
        <translation>每小时</translation>
    </message>
    <message id="plan.everyHours">
        <source>每 %1 小时</source>
        <translation>每 %1 小时</translation>
    </message>
    <message id="plan.everyMinutes">
        <source>每 %1 分钟</source>
        <translation>每 %1 分钟</translation>
    </message>
    <message id="plan.interval">
        <source>提醒间隔</source>
        <translation>提醒间隔</translation>
    </message>
    <message id="plan.open">
        <source>提醒计划…</source>
        <translation>提醒计划…</translation>
    </message>
    <message id="plan.pause">
        <source>暂停提醒</source>
        <translation>暂停提醒</translation>
    </message>
    <message id="plan.paused">
        <source>提醒已暂停</source>
        <translation>提醒已暂停</translation>
    </message>
    <message id="plan.pausedShort">
        <source>已暂停</source>
        <translation>已暂停</translation>
    </message>
    <message id="plan.resume">
        <source>继续提醒</source>
        <translation>继续提醒</translation>
    </message>
    <message id="plan.spacingHint">
        <source>两次提醒之间至少相隔 10 分钟。</source>
        <translation>两次提醒之间至少相隔 10 分钟。</translation>
    </message>
    <message id="plan.subtitle">
        <source>为每个动作选择是否提醒，以及多久提醒一次。</source>
        <translation>为每个动作选择是否提醒，以及多久提醒一次。</translation>
    </message>
    <message id="plan.title">
        <source>提醒计划</source>
        <translation>提醒计划</translation>
    </message>
    <message id="preview.menu">
        <source>预览动作</source>
        <translation>预览动作</translation>
    </message>
    <message id="reminder.art">
        <source>%1 的陪伴角色</source>
        <translation>%1 的陪伴角色</translation>
    </message>
    <message id="reminder.drink">
        <source>该喝水啦</source>
        <translation>该喝水啦</translation>
    </message>
    <message id="reminder.waterHint">
        <source>起身倒一杯水，慢慢喝。</source>
        <translation>起身倒一杯水，慢慢喝。</translation>
    </message>
    <message id="reminder.eyes">
        <source>让眼睛休息一下</source>
        <translation>让眼睛休息一下</translation>
    </message>
    <message id="reminder.eyesHint">
        <source>戴上眼罩，闭眼放松一分钟。</source>
        <translation>戴上眼罩，闭眼放松一分钟。</translation>
    </message>
    <message id="reminder.fruit">
        <source>来点水果吧</source>
        <translation>来点水果吧</translation>
    </message>
    <message id="reminder.stretch">
        <source>伸个懒腰吧</source>
        <translation>伸个懒腰吧</translation>
    </message>
    <message id="reminder.pause">
        <source>起来活动一下，休息片刻。</source>
        <translation>起来活动一下，休息片刻。</translation>
    </message>
    <message id="reminder.gotIt">
        <source>知道了</source>
        <translation>知道了</translation>
    </message>
    <message id="schedule.action25">
        <source>25 分钟后：%1</source>
        <translation>25 分钟后：%1</translation>
    </message>
    <message id="schedule.clearTemporary">
        <source>清除临时提醒</source>
        <translation>清除临时提醒</translation>
    </message>
    <message id="schedule.countdown">
        <source>下一个：%1，还有 %2 分 %3 秒</source>
        <translation>下一个：%1，还有 %2 分 %3 秒</translation>
    </message>
    <message id="schedule.short">
        <source>%1 分</source>
        <translation>%1 分</translation>
    </message>
    <message id="schedule.temporary">
        <source>临时提醒</source>
        <translation>临时提醒</translation>
    </message>
    <message id="schedule.temporaryCount">
        <source>临时提醒（%1 个）</source>
        <translation>临时提醒（%1 个）</translation>
    </message>
    <message id="schedule.water1">
        <source>1 分钟后端水</source>
        <translation>1 分钟后端水</translation>
    </message>
    <message id="app.help">
        <source>用法：restova [开关…]
在系统托盘中按各个动作的间隔提醒你休息。
  --preview-water      启动一秒后预览“端水提醒”
  --preview-mask       启动一秒后预览“眼罩休息”
  --preview-fruit      启动一秒后预览“水果点心”
  --preview-stretch    启动一秒后预览“伸个懒腰”
  --smoke              五秒自检，结束后自行退出
  --icon-preview-dock  带任务栏图标运行
  --export-history 文件  把提醒历史导出为 CSV 文件（- 为标准输出）并退出
  --help               显示本说明并退出
  --version            显示版本并退出
Restova 已在运行时，不带开关再次启动会打开它的提醒计划窗口。其他参数会被忽略。设置保存在 $XDG_CONFIG_HOME/Velmora/Restova.conf，动作包在 $XDG_DATA_HOME/Velmora/Actions，提醒历史在 $XDG_STATE_HOME/Velmora/Restova/history.sqlite。
退出码：0 正常结束；1 无法连接到图形桌面。</source>
        <translation>用法：restova [开关…]
在系统托盘中按各个动作的间隔提醒你休息。
  --preview-water      启动一秒后预览“端水提醒”
  --preview-mask       启动一秒后预览“眼罩休息”
  --preview-fruit      启动一秒后预览“水果点心”
  --preview-stretch    启动一秒后预览“伸个懒腰”
  --smoke              五秒自检，结束后自行退出
  --icon-preview-dock  带任务栏图标运行
  --export-history 文件  把提醒历史导出为 CSV 文件（- 为标准输出）并退出
  --help               显示本说明并退出
  --version            显示版本并退出
Restova 已在运行时，不带开关再次启动会打开它的提醒计划窗口。其他参数会被忽略。设置保存在 $XDG_CONFIG_HOME/Velmora/Restova.conf，动作包在 $XDG_DATA_HOME/Velmora/Actions，提醒历史在 $XDG_STATE_HOME/Velmora/Restova/history.sqlite。
退出码：0 正常结束；1 无法连接到图形桌面。</translation>
    </message>
    <message id="app.noDisplay">
        <source>Restova 需要图形桌面：无法连接到显示服务器（%1）。</source>
        <translation>Restova 需要图形桌面：无法连接到显示服务器（%1）。</translation>
    </message>
    <message id="app.dockHint">
        <source>Restova 在系统托盘中运行，这个窗口是它在任务栏中的位置。</source>
        <translation>Restova 在系统托盘中运行，这个窗口是它在任务栏中的位置。</translation>
    </message>
    <message id="app.noTray.title">
        <source>Restova</source>
        <translation>Restova</translation>
    </message>
    <message id="app.noTray.hint">
        <source>没有找到系统托盘。Restova 的菜单在这里；关闭此窗口后，再次启动 Restova 即可重新打开它。</source>
        <translation>没有找到系统托盘。Restova 的菜单在这里；关闭此窗口后，再次启动 Restova 即可重新打开它。</translation>
    </message>
    <message id="app.noTray.extension">
        <source>在 GNOME 中，启用 AppIndicator 扩展（软件包 gnome-shell-extension-appindicator）并重新登录，即可看到 Restova 的托盘图标。</source>
        <translation>在 GNOME 中，启用 AppIndicator 扩展（软件包 gnome-shell-extension-appindicator）并重新登录，即可看到 Restova 的托盘图标。</translation>
    </message>
    <message id="app.noTray.menu">
        <source>菜单</source>
        <translation>菜单</translation>
    </message>
    <message id="app.noTray.close">
        <source>关闭</source>
        <translation>关闭</translation>
    </message>
    <message id="tray.next">
        <source>%1：%2 分钟后</source>
        <translation>%1：%2 分钟后</translation>
    </message>
    <message id="tray.nextSoon">
        <source>%1：不到一分钟</source>
        <translation>%1：不到一分钟</translation>
    </message>
    <message id="plan.firstStart">
        <source>打开你想要的提醒，再选好间隔。Restova 住在系统托盘里：其他功能都在它的菜单中。</source>
        <translation>打开你想要的提醒，再选好间隔。Restova 住在系统托盘里：其他功能都在它的菜单中。</translation>
    </message>
    <message id="app.noTray.guidance">
        <source>在“提醒计划…”中打开你想要的提醒；其他功能都在下面的菜单里。</source>
        <translation>在“提醒计划…”中打开你想要的提醒；其他功能都在下面的菜单里。</translation>
    </message>
    <message id="custom.unavailable">
        <source>这个版本没有定制页面。打包者可在配置时用 -DRESTOVA_CUSTOMIZATION_URL= 设置地址。</source>
        <translation>这个版本没有定制页面。打包者可在配置时用 -DRESTOVA_CUSTOMIZATION_URL= 设置地址。</translation>
    </message>
    <message id="package.facts.noManifest">
        <source>文件夹里没有 manifest.json。</source>
        <translation>文件夹里没有 manifest.json。</translation>
    </message>
    <message id="package.facts.extension">
        <source>文件夹名必须以 .buddyaction 结尾。</source>
        <translation>文件夹名必须以 .buddyaction 结尾。</translation>
    </message>
    <message id="package.facts.manifestSize">
        <source>manifest.json 超过 1 MB。</source>
        <translation>manifest.json 超过 1 MB。</translation>
    </message>
    <message id="package.facts.action">
        <source>actionID “%1” 不是已知的动作：请用 water、eyeMask、fruit、stretch，或 custom- 加一个 UUID。</source>
        <translation>actionID “%1” 不是已知的动作：请用 water、eyeMask、fruit、stretch，或 custom- 加一个 UUID。</translation>
    </message>
    <message id="package.facts.schema">
        <source>schemaVersion 是 %1，只允许 1 或 2。</source>
        <translation>schemaVersion 是 %1，只允许 1 或 2。</translation>
    </message>
    <message id="package.facts.schema1">
        <source>版本 1 的动作包只能替换内置动作（water、eyeMask、fruit、stretch）的素材，不能带 names 或 ending。</source>
        <translation>版本 1 的动作包只能替换内置动作（water、eyeMask、fruit、stretch）的素材，不能带 names 或 ending。</translation>
    </message>
    <message id="package.facts.ending">
        <source>版本 2 的动作包必须有 ending：stay 或 dismiss。</source>
        <translation>版本 2 的动作包必须有 ending：stay 或 dismiss。</translation>
    </message>
    <message id="package.facts.names">
        <source>自定义动作需要 names.zh 和 names.en：去掉首尾空白后不能为空，最多 100 个字符，不能含控制字符或格式字符。</source>
        <translation>自定义动作需要 names.zh 和 names.en：去掉首尾空白后不能为空，最多 100 个字符，不能含控制字符或格式字符。</translation>
    </message>
    <message id="package.facts.files">
        <source>introFile 必须是 intro.mov；idleFile 只能是 idle.mov；endFrameFile 只能是 end.png。</source>
        <translation>introFile 必须是 intro.mov；idleFile 只能是 idle.mov；endFrameFile 只能是 end.png。</translation>
    </message>
    <message id="package.facts.dimensions">
        <source>width 和 height 都必须至少为 1。</source>
        <translation>width 和 height 都必须至少为 1。</translation>
    </message>
    <message id="package.facts.missingFile">
        <source>%1 不存在，或不是普通文件（不跟随符号链接）。</source>
        <translation>%1 不存在，或不是普通文件（不跟随符号链接）。</translation>
    </message>
    <message id="package.facts.noTrack">
        <source>%1 没有视频轨道。</source>
        <translation>%1 没有视频轨道。</translation>
    </message>
    <message id="package.facts.alpha">
        <source>%1 的像素格式 %2 没有透明通道。</source>
        <translation>%1 的像素格式 %2 没有透明通道。</translation>
    </message>
    <message id="package.facts.size">
        <source>%1 是 %2×%3；清单写的是 %4×%5。</source>
        <translation>%1 是 %2×%3；清单写的是 %4×%5。</translation>
    </message>
    <message id="package.facts.noDuration">
        <source>无法读出 %1 的时长。</source>
        <translation>无法读出 %1 的时长。</translation>
    </message>
    <message id="package.facts.duration">
        <source>动作视频长 %1 秒；最多允许 30 秒。</source>
        <translation>动作视频长 %1 秒；最多允许 30 秒。</translation>
    </message>
    <message id="package.facts.idleDuration">
        <source>待机视频长 %1 秒；最多允许 30 秒。</source>
        <translation>待机视频长 %1 秒；最多允许 30 秒。</translation>
    </message>
    <message id="package.facts.aspect">
        <source>视频是 %1×%2；它会放大到铺满每块屏幕，并按屏幕的形状裁切（见 docs/action-packages.md）。</source>
        <translation>视频是 %1×%2；它会放大到铺满每块屏幕，并按屏幕的形状裁切（见 docs/action-packages.md）。</translation>
    </message>
    <message id="pack.ending.stay">
        <source>停留</source>
        <translation>停留</translation>
    </message>
    <message id="pack.ending.dismiss">
        <source>自动离开</source>
        <translation>自动离开</translation>
    </message>
    <message id="pack.ending.none">
        <source>无（停留）</source>
        <translation>无（停留）</translation>
    </message>
    <message id="quiet.held">
        <source>已暂缓：%1 · 接下来：%2</source>
        <translation>已暂缓：%1 · 接下来：%2</translation>
    </message>
    <message id="quiet.heldShort">
        <source>已暂缓</source>
        <translation>已暂缓</translation>
    </message>
    <message id="quiet.reason.doNotDisturb">
        <source>勿扰模式已开启</source>
        <translation>勿扰模式已开启</translation>
    </message>
    <message id="quiet.reason.inhibitor">
        <source>正在播放演示或视频</source>
        <translation>正在播放演示或视频</translation>
    </message>
    <message id="quiet.reason.fullScreen">
        <source>有全屏窗口</source>
        <translation>有全屏窗口</translation>
    </message>
    <message id="quiet.reason.away">
        <source>你不在电脑前</source>
        <translation>你不在电脑前</translation>
    </message>
    <message id="quiet.reason.locked">
        <source>屏幕已锁定</source>
        <translation>屏幕已锁定</translation>
    </message>
    <message id="quiet.menu.whileBusy">
        <source>忙碌时暂缓提醒</source>
        <translation>忙碌时暂缓提醒</translation>
    </message>
    <message id="quiet.menu.whileAway">
        <source>离开时暂缓提醒</source>
        <translation>离开时暂缓提醒</translation>
    </message>
    <message id="menu.later">
        <source>稍后提醒（10 分钟）</source>
        <translation>稍后提醒（10 分钟）</translation>
    </message>
    <message id="plan.tabPlans">
        <source>计划</source>
        <translation>计划</translation>
    </message>
    <message id="history.tab">
        <source>历史</source>
        <translation>历史</translation>
    </message>
    <message id="history.today">
        <source>今天：%1</source>
        <translation>今天：%1</translation>
    </message>
    <message id="history.count">
        <source>%1 %2 次</source>
        <translation>%1 %2 次</translation>
    </message>
    <message id="history.countLater">
        <source>%1 %2 次（%3 次稍后）</source>
        <translation>%1 %2 次（%3 次稍后）</translation>
    </message>
    <message id="history.dayAction">
        <source>%1 %2 次（休息 %3 次，稍后 %4 次，错过 %5 次）</source>
        <translation>%1 %2 次（休息 %3 次，稍后 %4 次，错过 %5 次）</translation>
    </message>
    <message id="history.day">
        <source>%1：%2</source>
        <translation>%1：%2</translation>
    </message>
    <message id="history.withMissed">
        <source>%1 —— %2</source>
        <translation>%1 —— %2</translation>
    </message>
    <message id="history.listSeparator">
        <source>，</source>
        <translation>，</translation>
    </message>
    <message id="history.nothing">
        <source>没有提醒</source>
        <translation>没有提醒</translation>
    </message>
    <message id="history.dateFormat">
        <source>M月d日 ddd</source>
        <translation>M月d日 ddd</translation>
    </message>
    <message id="history.weekRange">
        <source>%1 – %2</source>
        <translation>%1 – %2</translation>
    </message>
    <message id="history.missed.notRunning">
        <source>Restova 未运行时错过 %1 次</source>
        <translation>Restova 未运行时错过 %1 次</translation>
    </message>
    <message id="history.missed.asleep">
        <source>电脑休眠时错过 %1 次</source>
        <translation>电脑休眠时错过 %1 次</translation>
    </message>
    <message id="history.missed.away">
        <source>离开时错过 %1 次</source>
        <translation>离开时错过 %1 次</translation>
    </message>
    <message id="history.missed.heldTooLong">
        <source>忙碌太久错过 %1 次</source>
        <translation>忙碌太久错过 %1 次</translation>
    </message>
    <message id="history.missed.paused">
        <source>暂停时错过 %1 次</source>
        <translation>暂停时错过 %1 次</translation>
    </message>
    <message id="history.missed.preview">
        <source>预览时错过 %1 次</source>
        <translation>预览时错过 %1 次</translation>
    </message>
    <message id="history.earlierWeek">
        <source>上一周</source>
        <translation>上一周</translation>
    </message>
    <message id="history.laterWeek">
        <source>下一周</source>
        <translation>下一周</translation>
    </message>
    <message id="history.since">
        <source>自 %1 起有记录。</source>
        <translation>自 %1 起有记录。</translation>
    </message>
    <message id="history.sinceAfresh">
        <source>原历史文件无法读取，已移到一旁；自 %1 起有记录。</source>
        <translation>原历史文件无法读取，已移到一旁；自 %1 起有记录。</translation>
    </message>
    <message id="history.noRecords">
        <source>还没有记录。</source>
        <translation>还没有记录。</translation>
    </message>
    <message id="history.failing">
        <source>自 %1 起无法记录历史，提醒照常进行。</source>
        <translation>自 %1 起无法记录历史，提醒照常进行。</translation>
    </message>
    <message id="history.readOnly">
        <source>这份历史由较新版本的 Restova 写入：只显示，不再添加。</source>
        <translation>这份历史由较新版本的 Restova 写入：只显示，不再添加。</translation>
    </message>
    <message id="history.notKept">
        <source>不保留历史：新的提醒不会被记录。</source>
        <translation>不保留历史：新的提醒不会被记录。</translation>
    </message>
    <message id="history.keep">
        <source>保留历史</source>
        <translation>保留历史</translation>
    </message>
    <message id="history.clear">
        <source>清除历史…</source>
        <translation>清除历史…</translation>
    </message>
    <message id="history.clearQuestion">
        <source>要清除全部历史吗？此操作无法撤销。</source>
        <translation>要清除全部历史吗？此操作无法撤销。</translation>
    </message>
    <message id="history.clearConfirm">
        <source>清除</source>
        <translation>清除</translation>
    </message>
    <message id="history.export">
        <source>导出…</source>
        <translation>导出…</translation>
    </message>
    <message id="history.exportTitle">
        <source>导出历史</source>
        <translation>导出历史</translation>
    </message>
    <message id="history.exportFilter">
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV 文件 (*.csv)</translation>
    </message>
    <message id="history.exportFileName">
        <source>restova-历史.csv</source>
        <translation>restova-历史.csv</translation>
    </message>
    <message id="history.exportFailed">
        <source>无法导出历史：%1</source>
        <translation>无法导出历史：%1</translation>
    </message>
    <message id="history.unreadable">
        <source>无法读取历史文件</source>
        <translation>无法读取历史文件</translation>
    </message>
    <message id="history.legend">
        <source>实心：已休息；浅色：其他结束方式；虚线框：错过</source>
        <translation>实心：已休息；浅色：其他结束方式；虚线框：错过</translation>
    </message>
    <message id="history.picture">
        <source>一周的提醒</source>
        <translation>一周的提醒</translation>
    </message>
    <message id="app.exportNoFile">
        <source>--export-history 需要一个文件名（- 表示标准输出）。</source>
        <translation>--export-history 需要一个文件名（- 表示标准输出）。</translation>
    </message>
    <message id="app.exportFailed">
        <source>Restova 无法导出历史：%1</source>
        <translation>Restova 无法导出历史：%1</translation>
    </message>
</context>
</TS>
