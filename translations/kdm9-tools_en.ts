<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>kdm</name>
    <message>
        <source>画面情報：水平SIZE= </source>
        <translation>Picture: width= </translation>
    </message>
    <message>
        <source>dot , 垂直SIZE= </source>
        <translation>dot , height= </translation>
    </message>
    <message>
        <source>dot , RGB&#x3000;24bit</source>
        <translation>dot , RGB 24bit</translation>
    </message>
    <message>
        <source>入力映像が無いか、不適切です。</source>
        <translation>No input picture, or an unsuitable one.</translation>
    </message>
    <message>
        <source>書き込みエラーが発生しました。(</source>
        <translation>A write error occurred. (</translation>
    </message>
    <message>
        <source>KDM-9を認識しました。</source>
        <translation>KDM-9 recognised.</translation>
    </message>
    <message>
        <source>正常接続されています。</source>
        <translation>Connected normally.</translation>
    </message>
    <message>
        <source>KDM-9を認識できません。</source>
        <translation>KDM-9 not recognised.</translation>
    </message>
    <message>
        <source>KDM-9の電源を入れて本ソフトを再起動してください。</source>
        <translation>Switch the KDM-9 on and restart this program.</translation>
    </message>
    <message>
        <source>KDM-9の電源を切らないでください。</source>
        <translation>Do not switch the KDM-9 off.</translation>
    </message>
    <message>
        <source>アップデート&#x3000;正常終了</source>
        <translation>Update finished normally</translation>
    </message>
    <message>
        <source>ファイル オープン&#x3000;エラー</source>
        <translation>File open error</translation>
    </message>
    <message>
        <source>応答なし</source>
        <translation>no answer</translation>
    </message>
</context>
<context>
    <name>kdm::ui::UnitAccessNotice</name>
    <message>
        <source>KDM-9が接続されていますが、開くことができません。</source>
        <translation>A KDM-9 is connected but cannot be opened.</translation>
    </message>
    <message>
        <source>%1 (%2) を開けません: %3。</source>
        <translation>%1 (%2) cannot be opened: %3.</translation>
    </message>
    <message>
        <source>ユニットへのアクセスを許可するudevルールをインストールしてください（パッケージはインストール済みです）。ソースからは:
    sudo cmake --install build/default
続けて:
    sudo udevadm control --reload-rules
    sudo udevadm trigger --subsystem-match=hidraw
SSH経由やローカルシートのない場合は、plugdevグループに参加してから、ログインし直してください:
    sudo usermod -aG plugdev $USER</source>
        <translation>Install the udev rule that gives access to the unit (the package does). From the sources:
    sudo cmake --install build/default
Then:
    sudo udevadm control --reload-rules
    sudo udevadm trigger --subsystem-match=hidraw
Over SSH or without a local seat, join the group plugdev, then log in again:
    sudo usermod -aG plugdev $USER</translation>
    </message>
    <message>
        <source>Windowsがユニットを開くことを拒否しました。ユニットを使用している他のプログラムをすべて終了してから、ユニットを抜いて、もう一度差し込んでください。解決しない場合は、デバイス マネージャーの「ヒューマン インターフェイス デバイス」にユニットが警告マークなしで表示されていることを確認してください。</source>
        <translation>Windows refused to open the unit: close every other program that uses it, then unplug it and plug it in again. If that does not help, check in Device Manager that the unit is listed under Human Interface Devices without a warning sign.</translation>
    </message>
    <message>
        <source>別のプログラムがユニットを使用しています。終了させてから、もう一度お試しください。</source>
        <translation>Another program holds the unit: end it and try again.</translation>
    </message>
    <message>
        <source>ユニットを抜いて、もう一度差し込んでください。</source>
        <translation>Unplug the unit and plug it in again.</translation>
    </message>
</context>
<context>
    <name>kdmtool::Form1</name>
    <message>
        <source>KDM-9 映像信号調整TOOL Ver 0.80</source>
        <translation>KDM-9 Video Adjustment Tool Ver 0.80</translation>
    </message>
    <message>
        <source>ＫＤＭ－９  Ｃｏｎｎｅｃｔ</source>
        <translation>KDM-9  Connected</translation>
    </message>
    <message>
        <source>ＫＤＭ－９&#x3000;No&#x3000;Ｃｏｎｎｅｃｔ</source>
        <translation>KDM-9  Not connected</translation>
    </message>
    <message>
        <source>ファイルを開く</source>
        <translation>Open File</translation>
    </message>
    <message>
        <source>入出力映像信号調整</source>
        <translation>Video Timing</translation>
    </message>
    <message>
        <source>リモートコントロール</source>
        <translation>Remote Control</translation>
    </message>
    <message>
        <source>キャプチャー</source>
        <translation>Capture</translation>
    </message>
</context>
<context>
    <name>kdmtool::Form2</name>
    <message>
        <source>KDM-9&#x3000;リモコン</source>
        <translation>KDM-9 Remote Control</translation>
    </message>
    <message>
        <source>モードセレクト</source>
        <translation>Mode select</translation>
    </message>
    <message>
        <source>ホーム</source>
        <translation>Home</translation>
    </message>
    <message>
        <source>オーバー
スキャン</source>
        <translation>Overscan</translation>
    </message>
    <message>
        <source>明るさ</source>
        <translation>Bright</translation>
    </message>
    <message>
        <source>自動調整</source>
        <translation>Auto adjust</translation>
    </message>
    <message>
        <source>ステータス</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>ズーム</source>
        <translation>Zoom</translation>
    </message>
    <message>
        <source>小</source>
        <translation>Small</translation>
    </message>
    <message>
        <source>大</source>
        <translation>Large</translation>
    </message>
    <message>
        <source>ホームREC</source>
        <translation>Home REC</translation>
    </message>
    <message>
        <source>メニュー</source>
        <translation>Menu</translation>
    </message>
    <message>
        <source>静止</source>
        <translation>Freeze</translation>
    </message>
    <message>
        <source>アスペクト</source>
        <translation>Aspect</translation>
    </message>
</context>
<context>
    <name>kdmtool::Form5</name>
    <message>
        <source>KDM-9 Capture 準備完了<byte value="xd"/>
キャプチャー操作中は本体やリモコンのボタンを操作しないでください。</source>
        <translation>KDM-9 Capture ready<byte value="xd"/>
Do not press the unit&apos;s or remote&apos;s buttons while capturing.</translation>
    </message>
    <message>
        <source>KDM-9 FPGA SELECTをB2にしてください。 <byte value="xd"/>
KDM-9と本アプリを再スタートしてください。</source>
        <translation>Set KDM-9 FPGA SELECT to B2. <byte value="xd"/>
Then restart the KDM-9 and this program.</translation>
    </message>
    <message>
        <source>BMPファイルを保存できませんでした。</source>
        <translation>The BMP file could not be saved.</translation>
    </message>
    <message>
        <source>ファイルを保存</source>
        <translation>Save File</translation>
    </message>
    <message>
        <source>24ﾋﾞｯﾄ ﾋﾞｯﾄﾏｯﾌﾟ(*.bmp)</source>
        <translation>24-bit bitmap (*.bmp)</translation>
    </message>
    <message>
        <source>画像1</source>
        <translation>Image 1</translation>
    </message>
    <message>
        <source>画像2</source>
        <translation>Image 2</translation>
    </message>
    <message>
        <source>画像3</source>
        <translation>Image 3</translation>
    </message>
    <message>
        <source>画像4</source>
        <translation>Image 4</translation>
    </message>
    <message>
        <source>再生</source>
        <translation>Live</translation>
    </message>
    <message>
        <source>キャプチャー</source>
        <translation>Capture</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>BMP保存</source>
        <translation>Save BMP</translation>
    </message>
    <message>
        <source>終了</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>kdmtool::Form6</name>
    <message>
        <source>入出力映像信号調整</source>
        <translation>Input/Output Video Timing</translation>
    </message>
    <message>
        <source>入力信号タイミング</source>
        <translation>Input timing</translation>
    </message>
    <message>
        <source>入力信号Clamp</source>
        <translation>Input clamp</translation>
    </message>
    <message>
        <source>出力同期タイミング</source>
        <translation>Output sync timing</translation>
    </message>
    <message>
        <source>出力信号タイミング</source>
        <translation>Output timing</translation>
    </message>
    <message>
        <source>VOMO-5 入出力映像タイミングDataを保存</source>
        <translation>Save VOMO-5 video timing data</translation>
    </message>
    <message>
        <source>VOMO-5 入出力映像タイミングDataを読込</source>
        <translation>Load VOMO-5 video timing data</translation>
    </message>
</context>
<context>
    <name>kdmupdate::Form1</name>
    <message>
        <source>KDM-9 アップデート&#x3000;ツール&#x3000;Ver1.01</source>
        <translation>KDM-9 Update Tool Ver1.01</translation>
    </message>
    <message>
        <source>ファイルを開く</source>
        <translation>Open File</translation>
    </message>
    <message>
        <source>アップデート</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>終了</source>
        <translation>Exit</translation>
    </message>
</context>
<context>
    <name>kdmupdate::Form2</name>
    <message>
        <source>KDM-9 CPU書き込み</source>
        <translation>KDM-9 CPU Write</translation>
    </message>
    <message>
        <source>マイコン書き込みボタンを押してください。
マイコン書き込み中はKDM-9の電源を切らないでください
。
</source>
        <translation>Press the CPU write button.
Do not switch the KDM-9 off while it writes
its CPU.
</translation>
    </message>
    <message>
        <source>KDM-9のLEDが点滅終了するまでお待ちください。
</source>
        <translation>Wait until the LED of the KDM-9 stops blinking.
</translation>
    </message>
    <message>
        <source>点滅終了後、本ソフトを終了してください。</source>
        <translation>Then close this program.</translation>
    </message>
    <message>
        <source>マイコン&#x3000;書き込み</source>
        <translation>CPU Write</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>終了</source>
        <translation>Exit</translation>
    </message>
</context>
</TS>
