<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="action.custom">
        <source>自定义动作</source>
        <translation>Custom action</translation>
    </message>
    <message id="action.water">
        <source>端水提醒</source>
        <translation>Bring water</translation>
    </message>
    <message id="action.eyeMask">
        <source>眼罩休息</source>
        <translation>Eye mask break</translation>
    </message>
    <message id="action.fruit">
        <source>水果点心</source>
        <translation>Fruit snack</translation>
    </message>
    <message id="action.stretch">
        <source>伸个懒腰</source>
        <translation>Stretch</translation>
    </message>
    <message id="actions.empty">
        <source>还没有可以设置的动作。</source>
        <translation>There are no actions to plan.</translation>
    </message>
    <message id="actions.manage">
        <source>显示或隐藏动作</source>
        <translation>Show or Hide Actions</translation>
    </message>
    <message id="custom.request">
        <source>定制专属动作…</source>
        <translation>Request a Custom Action…</translation>
    </message>
    <message id="login.start">
        <source>登录时启动</source>
        <translation>Launch at Login</translation>
    </message>
    <message id="login.writeFailed">
        <source>无法写入“%1”：%2</source>
        <translation>Cannot write “%1”: %2</translation>
    </message>
    <message id="login.removeFailed">
        <source>无法删除“%1”：%2</source>
        <translation>Cannot remove “%1”: %2</translation>
    </message>
    <message id="menu.closeScene">
        <source>关闭当前提醒</source>
        <translation>Close Current Reminder</translation>
    </message>
    <message id="menu.idle">
        <source>没有待提醒的计划</source>
        <translation>No reminders scheduled</translation>
    </message>
    <message id="menu.quit">
        <source>退出 Restova</source>
        <translation>Quit Restova</translation>
    </message>
    <message id="menu.tip">
        <source>Restova 休息提醒</source>
        <translation>Restova break reminders</translation>
    </message>
    <message id="package.manifest">
        <source>动作包清单格式不受支持。</source>
        <translation>The action package's manifest.json is missing or breaks a rule of the package format (see docs/action-packages.md).</translation>
    </message>
    <message id="package.video">
        <source>动作包缺少透明视频。</source>
        <translation>The action package has no usable video: it needs intro.mov (and idle.mov when the manifest names one), each a plain file with a video track.</translation>
    </message>
    <message id="package.alpha">
        <source>动作视频没有透明通道，导入后会盖住整个桌面。</source>
        <translation>The action video has no alpha channel, so it would cover the whole desktop. Encode it with alpha: QuickTime Animation (qtrle), ProRes 4444, PNG or VP9 with alpha.</translation>
    </message>
    <message id="package.size">
        <source>动作视频尺寸与清单不一致。</source>
        <translation>The action video's size differs from the width and height in manifest.json; they must match exactly.</translation>
    </message>
    <message id="package.duration">
        <source>动作视频时长不受支持。</source>
        <translation>The action video must last more than 0 and at most 30 seconds.</translation>
    </message>
    <message id="package.still">
        <source>动作包缺少透明尾帧。</source>
        <translation>The manifest names end.png, but the package has no such plain file.</translation>
    </message>
    <message id="package.import">
        <source>导入动作包…</source>
        <translation>Import Action Package…</translation>
    </message>
    <message id="package.installing">
        <source>正在导入动作包…</source>
        <translation>Importing the action package…</translation>
    </message>
    <message id="package.imported">
        <source>已导入“%1”。</source>
        <translation>Imported “%1”.</translation>
    </message>
    <message id="package.preview">
        <source>可以在“预览动作”菜单里看看它。</source>
        <translation>You can watch it from the Preview Action menu.</translation>
    </message>
    <message id="package.select">
        <source>选择一个 .buddyaction 动作包文件夹</source>
        <translation>Choose a .buddyaction package folder</translation>
    </message>
    <message id="package.decode.syntax">
        <source>manifest.json 不是有效的 JSON：%1</source>
        <translation>manifest.json is not valid JSON: %1</translation>
    </message>
    <message id="package.decode.root">
        <source>manifest.json 的内容不是 JSON 对象。</source>
        <translation>manifest.json does not hold a JSON object.</translation>
    </message>
    <message id="package.decode.missing">
        <source>manifest.json 缺少“%1”。</source>
        <translation>manifest.json lacks the key “%1”.</translation>
    </message>
    <message id="package.decode.type">
        <source>manifest.json 中“%1”的类型不对。</source>
        <translation>The key “%1” in manifest.json has the wrong type.</translation>
    </message>
    <message id="package.decode.ending">
        <source>manifest.json 中的结束方式“%1”不受支持，应为 stay 或 dismiss。</source>
        <translation>The ending “%1” in manifest.json is not supported; use stay or dismiss.</translation>
    </message>
    <message id="package.fs.read">
        <source>无法读取“%1”：%2</source>
        <translation>Cannot read “%1”: %2</translation>
    </message>
    <message id="package.fs.create">
        <source>无法创建文件夹“%1”。</source>
        <translation>Cannot create the folder “%1”.</translation>
    </message>
    <message id="package.fs.createReason">
        <source>无法创建文件夹“%1”：%2</source>
        <translation>Cannot create the folder “%1”: %2</translation>
    </message>
    <message id="package.fs.copy">
        <source>无法把“%1”复制到“%2”：%3</source>
        <translation>Cannot copy “%1” to “%2”: %3</translation>
    </message>
    <message id="package.fs.move">
        <source>无法把动作包放到“%1”：%2</source>
        <translation>Cannot move the package into “%1”: %2</translation>
    </message>
    <message id="package.media.unreadable">
        <source>无法读取视频“%1”：%2</source>
        <translation>Cannot read the video “%1”: %2</translation>
    </message>
    <message id="package.media.codec">
        <source>视频“%1”使用的编码 %2 无法解码。</source>
        <translation>The video “%1” uses the codec %2, which cannot be decoded.</translation>
    </message>
    <message id="package.media.large">
        <source>视频“%1”的画面太大。</source>
        <translation>The frames of the video “%1” are too large.</translation>
    </message>
    <message id="package.media.slow">
        <source>读取视频“%1”耗时过长，已停止。</source>
        <translation>Reading the video “%1” took too long and was stopped.</translation>
    </message>
    <message id="pack.checked">
        <source>%1 通过检查：结构版本 %2，结束方式 %3，尺寸 %4×%5，开场视频 %6 秒</source>
        <translation>%1 passed: schema %2, ending %3, size %4×%5, intro %6 s</translation>
    </message>
    <message id="pack.checked.idle">
        <source>%1 通过检查：结构版本 %2，结束方式 %3，尺寸 %4×%5，开场视频 %6 秒，待机视频 %7 秒</source>
        <translation>%1 passed: schema %2, ending %3, size %4×%5, intro %6 s, idle %7 s</translation>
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
        <translation>Usage: restova-pack COMMAND [ARGUMENTS]
  check DIR       check a .buddyaction package exactly as an import does
  install DIR     check the package and install it into Restova's action library
  new OUTPUT --intro FILE …  make a package from a transparent animation (GIF, APNG, WebP, WebM, PNG frames…)
  list            list the installed packages
  COMMAND --help  describe one command
  --version       show the version and exit
Exit codes: 0 success; 10 invalid manifest; 11 missing video; 12 video without alpha; 13 wrong size; 14 unsupported duration; 15 missing end frame; 20 any other error; 2 wrong usage.</translation>
    </message>
    <message id="pack.help.check">
        <source>用法：restova-pack check 目录
检查清单、文件和视频（视频轨道、透明通道、尺寸、时长），不写入任何内容。通过时打印一行摘要。</source>
        <translation>Usage: restova-pack check DIR
Checks the manifest, the files and the videos (video track, alpha channel, size, duration) without writing anything. Prints a one-line summary when the package passes.</translation>
    </message>
    <message id="pack.help.install">
        <source>用法：restova-pack install 目录
检查动作包并以原子方式安装到动作库，替换同一动作已安装的包；打印该动作的标识。</source>
        <translation>Usage: restova-pack install DIR
Checks the package and installs it into the action library in one atomic step, replacing an installed package of the same action; prints the action's identifier.</translation>
    </message>
    <message id="pack.help.list">
        <source>用法：restova-pack list
每行一个已安装的动作包：标识、标题、结构版本、结束方式。</source>
        <translation>Usage: restova-pack list
One installed package per line: identifier, title, schema version, ending.</translation>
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
        <translation>Usage: restova-pack new OUTPUT.buddyaction --intro FILE [--idle FILE] [--end FILE|last]
                 --name-en TEXT --name-zh TEXT [--ending stay|dismiss] [--action water|eyeMask|fruit|stretch]
                 [--place lower-right|lower-left|centre] [--height FRACTION] [--size WxH] [--fps RATE] [--trim] [--force]
Makes a package that installs as it is from a transparent animation you already have: GIF, APNG, animated WebP, WebM/Matroska VP8/VP9 with alpha, ProRes 4444, QuickTime Animation, PNG in QuickTime, or a folder of PNG frames (sorted by name).
  --intro, --idle  the intro and the looping idle animation, at most 30 s each
  --end FILE|last  the end frame: a PNG, or last for the idle (else intro) video's last frame
  --name-en, --name-zh  the action's English and Chinese names (needed for a custom action)
  --ending         stay (default: the character stays on screen) or dismiss (it leaves after the intro)
  --action         replace the videos of a built-in action instead (schema 1: no names, no ending)
  --place          where the character stands, lower-right by default; always inside the part every display from 5:4 to 21:9 shows
  --height         the character's height as a share of the frame's, 0.25 by default (as the built-in companion)
  --size           the videos' size, 1920x1080 by default
  --fps            the frame rate of a folder of PNG frames, 30 by default
  --trim           keep only the first 30 s of a longer animation
  --force          replace an existing OUTPUT
The character's box is the union of the alpha of all frames; intro, idle and end frame share one place. The package is built in a hidden folder beside OUTPUT, checked exactly as check does, and renamed into place in one step.
Example: restova-pack new Wave.buddyaction --intro wave.gif --end last --name-en Wave --name-zh 挥手</translation>
    </message>
    <message id="pack.new.seeHelp">
        <source>详见 restova-pack new --help。</source>
        <translation>See restova-pack new --help.</translation>
    </message>
    <message id="pack.new.missingName">
        <source>自定义动作需要两个名称：请用 --name-en 和 --name-zh 给出（或用 --action 替换内置动作的视频）。</source>
        <translation>A custom action needs both names: give --name-en and --name-zh (or --action to replace a built-in action's videos).</translation>
    </message>
    <message id="pack.new.invalidName">
        <source>名称“%1”不可用：去掉首尾空白后不能为空，最多 100 个字符，不能含控制字符或格式字符。</source>
        <translation>The name “%1” cannot be used: it must not be empty once trimmed, must be at most 100 characters and must hold no control or format characters.</translation>
    </message>
    <message id="pack.new.output">
        <source>“%1”不能作为动作包：文件夹名必须以 .buddyaction 结尾。</source>
        <translation>“%1” cannot be a package: the folder's name must end in .buddyaction.</translation>
    </message>
    <message id="pack.new.exists">
        <source>“%1”已存在，未做任何更改；加上 --force 可替换它。</source>
        <translation>“%1” already exists and was left as it is; add --force to replace it.</translation>
    </message>
    <message id="pack.new.unreadable">
        <source>无法把“%1”读作动画（%2）。请给出 GIF、APNG、动态 WebP、WebM、QuickTime 影片或 PNG 帧文件夹。</source>
        <translation>“%1” cannot be read as an animation (%2). Give a GIF, APNG, animated WebP, WebM, QuickTime movie or a folder of PNG frames.</translation>
    </message>
    <message id="pack.new.notAnimation">
        <source>“%1”里没有画面：请给出动画或 PNG 帧文件夹。</source>
        <translation>“%1” holds no pictures: give an animation or a folder of PNG frames.</translation>
    </message>
    <message id="pack.new.opaque">
        <source>“%1”没有透明像素；请导出带透明通道的版本，例如透明背景的 GIF、带透明的 PNG 序列，或从有透明通道的素材用 ffmpeg -i 素材 -c:v libvpx-vp9 -pix_fmt yuva420p 输出.webm。</source>
        <translation>“%1” has no transparent pixels; export with an alpha channel, for example a GIF with a transparent background, PNG frames with transparency, or ffmpeg -i SOURCE -c:v libvpx-vp9 -pix_fmt yuva420p OUT.webm from a source that has alpha.</translation>
    </message>
    <message id="pack.new.empty">
        <source>“%1”什么也不显示：每一帧的每个像素都是透明的。</source>
        <translation>“%1” shows nothing: every pixel of every frame is transparent.</translation>
    </message>
    <message id="pack.new.long">
        <source>“%1”长于 30 秒；请剪短，或加上 --trim 只保留前 30 秒。</source>
        <translation>“%1” is longer than 30 s; shorten it, or add --trim to keep its first 30 s.</translation>
    </message>
    <message id="pack.new.write">
        <source>无法写入“%1”：%2。输出位置没有留下任何内容。</source>
        <translation>Could not write “%1”: %2. Nothing was left at the output.</translation>
    </message>
    <message id="pack.new.check">
        <source>生成的动作包未通过检查：%1</source>
        <translation>The package made did not pass the check: %1</translation>
    </message>
    <message id="pack.new.progress">
        <source>%1：%2/%3 帧</source>
        <translation>%1: %2/%3 frames</translation>
    </message>
    <message id="pack.new.progress.open">
        <source>%1：%2 帧</source>
        <translation>%1: %2 frames</translation>
    </message>
    <message id="pack.new.needsValue">
        <source>%1 需要一个值。</source>
        <translation>%1 needs a value.</translation>
    </message>
    <message id="pack.new.badValue">
        <source>%1 不接受“%2”。</source>
        <translation>%1 does not accept “%2”.</translation>
    </message>
    <message id="pack.new.unknown">
        <source>未知选项 %1。</source>
        <translation>Unknown option %1.</translation>
    </message>
    <message id="pack.new.oneOutput">
        <source>请给出且只给出一个输出文件夹（以 .buddyaction 结尾）。</source>
        <translation>Give exactly one OUTPUT folder (ending in .buddyaction).</translation>
    </message>
    <message id="pack.new.needsIntro">
        <source>请用 --intro 给出开场动画。</source>
        <translation>Give the intro animation with --intro.</translation>
    </message>
    <message id="pack.new.builtInExtras">
        <source>替换内置动作的动作包沿用内置标题和结束方式：--action 不能与 --name-en、--name-zh 或 --ending 同用。</source>
        <translation>A package for a built-in action keeps its built-in title and ending: --action cannot go with --name-en, --name-zh or --ending.</translation>
    </message>
    <message id="pack.new.shrunk">
        <source>按要求的高度角色会超出所有显示器都能看到的区域，已缩小以放进该区域。</source>
        <translation>At the asked height the character would leave the part every display shows; it was made smaller to fit.</translation>
    </message>
    <message id="pack.new.made">
        <source>%1：%2，开场视频 %3 秒，角色 %4×%5，位于 %6,%7</source>
        <translation>%1: %2, intro %3 s, character %4×%5 at %6,%7</translation>
    </message>
    <message id="pack.new.made.idle">
        <source>%1：%2，开场视频 %3 秒，待机视频 %4 秒，角色 %5×%6，位于 %7,%8</source>
        <translation>%1: %2, intro %3 s, idle %4 s, character %5×%6 at %7,%8</translation>
    </message>
    <message id="plan.everyHour">
        <source>每小时</source>
        <translation>Every hour</translation>
    </message>
    <message id="plan.everyHours">
        <source>每 %1 小时</source>
        <translation>Every %1 hours</translation>
    </message>
    <message id="plan.everyMinutes">
        <source>每 %1 分钟</source>
        <translation>Every %1 minutes</translation>
    </message>
    <message id="plan.interval">
        <source>提醒间隔</source>
        <translation>Interval</translation>
    </message>
    <message id="plan.open">
        <source>提醒计划…</source>
        <translation>Reminder Plans…</translation>
    </message>
    <message id="plan.pause">
        <source>暂停提醒</source>
        <translation>Pause Reminders</translation>
    </message>
    <message id="plan.paused">
        <source>提醒已暂停</source>
        <translation>Reminders are paused</translation>
    </message>
    <message id="plan.pausedShort">
        <source>已暂停</source>
        <translation>Paused</translation>
    </message>
    <message id="plan.resume">
        <source>继续提醒</source>
        <translation>Resume Reminders</translation>
    </message>
    <message id="plan.spacingHint">
        <source>两次提醒之间至少相隔 10 分钟。</source>
        <translation>Reminders always come at least 10 minutes apart.</translation>
    </message>
    <message id="plan.subtitle">
        <source>为每个动作选择是否提醒，以及多久提醒一次。</source>
        <translation>Choose which actions remind you, and how often.</translation>
    </message>
    <message id="plan.title">
        <source>提醒计划</source>
        <translation>Reminder Plans</translation>
    </message>
    <message id="preview.menu">
        <source>预览动作</source>
        <translation>Preview Action</translation>
    </message>
    <message id="reminder.art">
        <source>%1 的陪伴角色</source>
        <translation>Companion for %1</translation>
    </message>
    <message id="reminder.drink">
        <source>该喝水啦</source>
        <translation>Time for some water</translation>
    </message>
    <message id="reminder.waterHint">
        <source>起身倒一杯水，慢慢喝。</source>
        <translation>Get up, pour a glass and sip it slowly.</translation>
    </message>
    <message id="reminder.eyes">
        <source>让眼睛休息一下</source>
        <translation>Rest your eyes</translation>
    </message>
    <message id="reminder.eyesHint">
        <source>戴上眼罩，闭眼放松一分钟。</source>
        <translation>Put on the eye mask and close your eyes for a minute.</translation>
    </message>
    <message id="reminder.fruit">
        <source>来点水果吧</source>
        <translation>Have some fruit</translation>
    </message>
    <message id="reminder.stretch">
        <source>伸个懒腰吧</source>
        <translation>Time to stretch</translation>
    </message>
    <message id="reminder.pause">
        <source>起来活动一下，休息片刻。</source>
        <translation>Get up and take a short break.</translation>
    </message>
    <message id="reminder.gotIt">
        <source>知道了</source>
        <translation>Got it</translation>
    </message>
    <message id="schedule.action25">
        <source>25 分钟后：%1</source>
        <translation>%1 in 25 minutes</translation>
    </message>
    <message id="schedule.clearTemporary">
        <source>清除临时提醒</source>
        <translation>Clear Temporary Reminders</translation>
    </message>
    <message id="schedule.countdown">
        <source>下一个：%1，还有 %2 分 %3 秒</source>
        <translation>Next: %1 in %2 min %3 s</translation>
    </message>
    <message id="schedule.short">
        <source>%1 分</source>
        <translation>%1 min</translation>
    </message>
    <message id="schedule.temporary">
        <source>临时提醒</source>
        <translation>Temporary Reminder</translation>
    </message>
    <message id="schedule.temporaryCount">
        <source>临时提醒（%1 个）</source>
        <translation>Temporary Reminders (%1)</translation>
    </message>
    <message id="schedule.water1">
        <source>1 分钟后端水</source>
        <translation>Water in 1 minute</translation>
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
        <translation>Usage: restova [SWITCH...]
Reminds you to take a break, at the interval you set for each action, from the system tray.
  --preview-water      preview the water action one second after start
  --preview-mask       preview the eye mask action one second after start
  --preview-fruit      preview the fruit action one second after start
  --preview-stretch    preview the stretch action one second after start
  --smoke              five-second self-test that ends by itself
  --icon-preview-dock  run with a taskbar entry
  --export-history FILE  write the reminder history to FILE as CSV (- for standard output) and exit
  --help               show this help and exit
  --version            show the version and exit
Started again without a switch while it runs, Restova opens its plan editor. Other arguments are ignored. Settings live in $XDG_CONFIG_HOME/Velmora/Restova.conf, action packages in $XDG_DATA_HOME/Velmora/Actions, the reminder history in $XDG_STATE_HOME/Velmora/Restova/history.sqlite.
Exit codes: 0 normal end; 1 no graphical desktop.</translation>
    </message>
    <message id="app.noDisplay">
        <source>Restova 需要图形桌面：无法连接到显示服务器（%1）。</source>
        <translation>Restova needs a graphical desktop: cannot connect to a display server (%1).</translation>
    </message>
    <message id="app.dockHint">
        <source>Restova 在系统托盘中运行，这个窗口是它在任务栏中的位置。</source>
        <translation>Restova runs in the system tray. This window is its place in the taskbar.</translation>
    </message>
    <message id="app.noTray.title">
        <source>Restova</source>
        <translation>Restova</translation>
    </message>
    <message id="app.noTray.hint">
        <source>没有找到系统托盘。Restova 的菜单在这里；关闭此窗口后，再次启动 Restova 即可重新打开它。</source>
        <translation>No system tray was found, so Restova's menu is here. After closing this window, start Restova again to bring it back.</translation>
    </message>
    <message id="app.noTray.extension">
        <source>在 GNOME 中，启用 AppIndicator 扩展（软件包 gnome-shell-extension-appindicator）并重新登录，即可看到 Restova 的托盘图标。</source>
        <translation>On GNOME, turn on the AppIndicator extension (package gnome-shell-extension-appindicator) and log in again to get Restova's tray icon.</translation>
    </message>
    <message id="app.noTray.menu">
        <source>菜单</source>
        <translation>Menu</translation>
    </message>
    <message id="app.noTray.close">
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message id="tray.next">
        <source>%1：%2 分钟后</source>
        <translation>%1 in %2 min</translation>
    </message>
    <message id="tray.nextSoon">
        <source>%1：不到一分钟</source>
        <translation>%1 in less than a minute</translation>
    </message>
    <message id="plan.firstStart">
        <source>打开你想要的提醒，再选好间隔。Restova 住在系统托盘里：其他功能都在它的菜单中。</source>
        <translation>Switch on the reminders you want and pick how often. Restova lives in the tray: its menu has everything else.</translation>
    </message>
    <message id="app.noTray.guidance">
        <source>在“提醒计划…”中打开你想要的提醒；其他功能都在下面的菜单里。</source>
        <translation>Switch on the reminders you want under Reminder Plans…; the menu below has everything else.</translation>
    </message>
    <message id="custom.unavailable">
        <source>这个版本没有定制页面。打包者可在配置时用 -DRESTOVA_CUSTOMIZATION_URL= 设置地址。</source>
        <translation>This build has no customization page. Packagers set its address at configure time with -DRESTOVA_CUSTOMIZATION_URL=.</translation>
    </message>
    <message id="package.facts.noManifest">
        <source>文件夹里没有 manifest.json。</source>
        <translation>The folder has no manifest.json.</translation>
    </message>
    <message id="package.facts.extension">
        <source>文件夹名必须以 .buddyaction 结尾。</source>
        <translation>The folder's name must end in .buddyaction.</translation>
    </message>
    <message id="package.facts.manifestSize">
        <source>manifest.json 超过 1 MB。</source>
        <translation>manifest.json is larger than 1 MB.</translation>
    </message>
    <message id="package.facts.action">
        <source>actionID “%1” 不是已知的动作：请用 water、eyeMask、fruit、stretch，或 custom- 加一个 UUID。</source>
        <translation>The actionID “%1” names no action: use water, eyeMask, fruit, stretch, or custom- followed by a UUID.</translation>
    </message>
    <message id="package.facts.schema">
        <source>schemaVersion 是 %1，只允许 1 或 2。</source>
        <translation>The schemaVersion is %1; only 1 and 2 are allowed.</translation>
    </message>
    <message id="package.facts.schema1">
        <source>版本 1 的动作包只能替换内置动作（water、eyeMask、fruit、stretch）的素材，不能带 names 或 ending。</source>
        <translation>A schema 1 package only replaces the media of a built-in action (water, eyeMask, fruit, stretch) and carries neither names nor ending.</translation>
    </message>
    <message id="package.facts.ending">
        <source>版本 2 的动作包必须有 ending：stay 或 dismiss。</source>
        <translation>A schema 2 package needs an ending: stay or dismiss.</translation>
    </message>
    <message id="package.facts.names">
        <source>自定义动作需要 names.zh 和 names.en：去掉首尾空白后不能为空，最多 100 个字符，不能含控制字符或格式字符。</source>
        <translation>A custom action needs names.zh and names.en: not empty after trimming, at most 100 characters, no control or format characters.</translation>
    </message>
    <message id="package.facts.files">
        <source>introFile 必须是 intro.mov；idleFile 只能是 idle.mov；endFrameFile 只能是 end.png。</source>
        <translation>introFile must be intro.mov; idleFile, when given, idle.mov; endFrameFile, when given, end.png.</translation>
    </message>
    <message id="package.facts.dimensions">
        <source>width 和 height 都必须至少为 1。</source>
        <translation>width and height must both be at least 1.</translation>
    </message>
    <message id="package.facts.missingFile">
        <source>%1 不存在，或不是普通文件（不跟随符号链接）。</source>
        <translation>%1 is missing or is not a plain file (symbolic links are not followed).</translation>
    </message>
    <message id="package.facts.noTrack">
        <source>%1 没有视频轨道。</source>
        <translation>%1 has no video track.</translation>
    </message>
    <message id="package.facts.alpha">
        <source>%1 的像素格式 %2 没有透明通道。</source>
        <translation>%1's pixel format %2 has no alpha channel.</translation>
    </message>
    <message id="package.facts.size">
        <source>%1 是 %2×%3；清单写的是 %4×%5。</source>
        <translation>%1 is %2×%3; the manifest says %4×%5.</translation>
    </message>
    <message id="package.facts.noDuration">
        <source>无法读出 %1 的时长。</source>
        <translation>The length of %1 cannot be read.</translation>
    </message>
    <message id="package.facts.duration">
        <source>动作视频长 %1 秒；最多允许 30 秒。</source>
        <translation>The action video is %1 s long; at most 30 s are allowed.</translation>
    </message>
    <message id="package.facts.idleDuration">
        <source>待机视频长 %1 秒；最多允许 30 秒。</source>
        <translation>The idle video is %1 s long; at most 30 s are allowed.</translation>
    </message>
    <message id="package.facts.aspect">
        <source>视频是 %1×%2；它会放大到铺满每块屏幕，并按屏幕的形状裁切（见 docs/action-packages.md）。</source>
        <translation>The video is %1×%2; it is scaled to fill each display and cropped to the display's shape (see docs/action-packages.md).</translation>
    </message>
    <message id="pack.ending.stay">
        <source>停留</source>
        <translation>stay</translation>
    </message>
    <message id="pack.ending.dismiss">
        <source>自动离开</source>
        <translation>dismiss</translation>
    </message>
    <message id="pack.ending.none">
        <source>无（停留）</source>
        <translation>none (stays)</translation>
    </message>
    <message id="quiet.held">
        <source>已暂缓：%1 · 接下来：%2</source>
        <translation>Held: %1 · %2 next</translation>
    </message>
    <message id="quiet.heldShort">
        <source>已暂缓</source>
        <translation>Held</translation>
    </message>
    <message id="quiet.reason.doNotDisturb">
        <source>勿扰模式已开启</source>
        <translation>Do Not Disturb is on</translation>
    </message>
    <message id="quiet.reason.inhibitor">
        <source>正在播放演示或视频</source>
        <translation>a presentation or video is playing</translation>
    </message>
    <message id="quiet.reason.fullScreen">
        <source>有全屏窗口</source>
        <translation>a full-screen window is open</translation>
    </message>
    <message id="quiet.reason.away">
        <source>你不在电脑前</source>
        <translation>you are away</translation>
    </message>
    <message id="quiet.reason.locked">
        <source>屏幕已锁定</source>
        <translation>the screen is locked</translation>
    </message>
    <message id="quiet.menu.whileBusy">
        <source>忙碌时暂缓提醒</source>
        <translation>Hold reminders while I'm busy</translation>
    </message>
    <message id="quiet.menu.whileAway">
        <source>离开时暂缓提醒</source>
        <translation>Hold reminders while I'm away</translation>
    </message>
    <message id="menu.later">
        <source>稍后提醒（10 分钟）</source>
        <translation>Later (10 min)</translation>
    </message>
    <message id="plan.tabPlans">
        <source>计划</source>
        <translation>Plans</translation>
    </message>
    <message id="history.tab">
        <source>历史</source>
        <translation>History</translation>
    </message>
    <message id="history.today">
        <source>今天：%1</source>
        <translation>Today: %1</translation>
    </message>
    <message id="history.count">
        <source>%1 %2 次</source>
        <translation>%1 %2</translation>
    </message>
    <message id="history.countLater">
        <source>%1 %2 次（%3 次稍后）</source>
        <translation>%1 %2 (%3 later)</translation>
    </message>
    <message id="history.dayAction">
        <source>%1 %2 次（休息 %3 次，稍后 %4 次，错过 %5 次）</source>
        <translation>%1 %2 (%3 taken, %4 later, %5 missed)</translation>
    </message>
    <message id="history.day">
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message id="history.withMissed">
        <source>%1 —— %2</source>
        <translation>%1 — %2</translation>
    </message>
    <message id="history.listSeparator">
        <source>，</source>
        <translation>, </translation>
    </message>
    <message id="history.nothing">
        <source>没有提醒</source>
        <translation>no reminders</translation>
    </message>
    <message id="history.dateFormat">
        <source>M月d日 ddd</source>
        <translation>ddd d MMM</translation>
    </message>
    <message id="history.weekRange">
        <source>%1 – %2</source>
        <translation>%1 – %2</translation>
    </message>
    <message id="history.missed.notRunning">
        <source>Restova 未运行时错过 %1 次</source>
        <translation>%1 missed while Restova was not running</translation>
    </message>
    <message id="history.missed.asleep">
        <source>电脑休眠时错过 %1 次</source>
        <translation>%1 missed while the computer slept</translation>
    </message>
    <message id="history.missed.away">
        <source>离开时错过 %1 次</source>
        <translation>%1 missed while away</translation>
    </message>
    <message id="history.missed.heldTooLong">
        <source>忙碌太久错过 %1 次</source>
        <translation>%1 missed after being held too long</translation>
    </message>
    <message id="history.missed.paused">
        <source>暂停时错过 %1 次</source>
        <translation>%1 missed while paused</translation>
    </message>
    <message id="history.missed.preview">
        <source>预览时错过 %1 次</source>
        <translation>%1 missed during a preview</translation>
    </message>
    <message id="history.earlierWeek">
        <source>上一周</source>
        <translation>Earlier Week</translation>
    </message>
    <message id="history.laterWeek">
        <source>下一周</source>
        <translation>Next Week</translation>
    </message>
    <message id="history.since">
        <source>自 %1 起有记录。</source>
        <translation>Records since %1.</translation>
    </message>
    <message id="history.sinceAfresh">
        <source>原历史文件无法读取，已移到一旁；自 %1 起有记录。</source>
        <translation>The old history file could not be read and was set aside; records since %1.</translation>
    </message>
    <message id="history.noRecords">
        <source>还没有记录。</source>
        <translation>No records yet.</translation>
    </message>
    <message id="history.failing">
        <source>自 %1 起无法记录历史，提醒照常进行。</source>
        <translation>Restova could not record its history since %1; reminders go on.</translation>
    </message>
    <message id="history.readOnly">
        <source>这份历史由较新版本的 Restova 写入：只显示，不再添加。</source>
        <translation>This history was written by a newer Restova: it is shown, not added to.</translation>
    </message>
    <message id="history.notKept">
        <source>不保留历史：新的提醒不会被记录。</source>
        <translation>No history is kept: new reminders are not recorded.</translation>
    </message>
    <message id="history.keep">
        <source>保留历史</source>
        <translation>Keep a history</translation>
    </message>
    <message id="history.clear">
        <source>清除历史…</source>
        <translation>Clear History…</translation>
    </message>
    <message id="history.clearQuestion">
        <source>要清除全部历史吗？此操作无法撤销。</source>
        <translation>Clear the whole history? This cannot be undone.</translation>
    </message>
    <message id="history.clearConfirm">
        <source>清除</source>
        <translation>Clear</translation>
    </message>
    <message id="history.export">
        <source>导出…</source>
        <translation>Export…</translation>
    </message>
    <message id="history.exportTitle">
        <source>导出历史</source>
        <translation>Export History</translation>
    </message>
    <message id="history.exportFilter">
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message id="history.exportFileName">
        <source>restova-历史.csv</source>
        <translation>restova-history.csv</translation>
    </message>
    <message id="history.exportFailed">
        <source>无法导出历史：%1</source>
        <translation>The history could not be exported: %1</translation>
    </message>
    <message id="history.unreadable">
        <source>无法读取历史文件</source>
        <translation>the history file cannot be read</translation>
    </message>
    <message id="history.legend">
        <source>实心：已休息；浅色：其他结束方式；虚线框：错过</source>
        <translation>Solid: break taken; light: other endings; dashed outline: missed</translation>
    </message>
    <message id="history.picture">
        <source>一周的提醒</source>
        <translation>The week's reminders</translation>
    </message>
    <message id="app.exportNoFile">
        <source>--export-history 需要一个文件名（- 表示标准输出）。</source>
        <translation>--export-history needs a file name (- for standard output).</translation>
    </message>
    <message id="app.exportFailed">
        <source>Restova 无法导出历史：%1</source>
        <translation>Restova could not export its history: %1</translation>
    </message>
</context>
</TS>
