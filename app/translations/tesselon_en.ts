<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ja_JP">
<context>
    <name>tesselon::DriveList</name>
    <message>
        <source>ドライブの準備ができていません。</source>
        <translation>The drive is not ready.</translation>
    </message>
    <message>
        <source>ドライブが見つかりません。</source>
        <translation>No such drive.</translation>
    </message>
</context>
<context>
    <name>tesselon::FolderList</name>
    <message>
        <source>フォルダーが指定されていません。</source>
        <translation>No folder was given.</translation>
    </message>
    <message>
        <source>ネットワーク上のフォルダーは表示できません。</source>
        <translation>Folders on the network cannot be shown.</translation>
    </message>
    <message>
        <source>フォルダーが見つかりません。</source>
        <translation>The folder does not exist.</translation>
    </message>
    <message>
        <source>フォルダーではありません。</source>
        <translation>It is not a folder.</translation>
    </message>
    <message>
        <source>フォルダーを読めません。</source>
        <translation>The folder cannot be read.</translation>
    </message>
    <message>
        <source>フォルダーが選ばれていません。</source>
        <translation>No folder is selected.</translation>
    </message>
</context>
<context>
    <name>tesselon::Form1</name>
    <message>
        <source>Tesselon＋</source>
        <translation>Tesselon+</translation>
    </message>
    <message>
        <source>常に手前に表示</source>
        <translation>Stay on top</translation>
    </message>
    <message>
        <source>作成場所</source>
        <translation>Output</translation>
    </message>
    <message>
        <source>TSL形式</source>
        <translation>TSL form</translation>
    </message>
    <message>
        <source>自己復元</source>
        <translation>Self-join</translation>
    </message>
    <message>
        <source>分割ﾌｧｲﾙｻｲｽﾞ</source>
        <translation>Piece size</translation>
    </message>
    <message>
        <source>KB</source>
        <translation>KB</translation>
    </message>
    <message>
        <source>分割する</source>
        <translation>Split</translation>
    </message>
    <message>
        <source>ファイル名</source>
        <translation>Piece name</translation>
    </message>
    <message>
        <source>分割形式</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>実行</source>
        <translation>Run</translation>
    </message>
    <message>
        <source>エラーが発生しました。処理を中止します。</source>
        <translation>An error occurred. The operation was stopped.</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>デバイスの準備がなされてません。</source>
        <translation>The device is not ready.</translation>
    </message>
    <message>
        <source>%1: ファイルが見つかりません。</source>
        <translation>%1: the file does not exist.</translation>
    </message>
    <message>
        <source>常に手前に表示を切り替えられませんでした。
%1</source>
        <translation>Stay on top could not be switched.
%1</translation>
    </message>
    <message>
        <source>エラーが発生しました。プラグインに間違いが無いか確かめてください。</source>
        <translation>An error occurred. Check the plugin for mistakes.</translation>
    </message>
    <message>
        <source>設定ファイルの [split] の recovery の値「%1」が読めません。1% から 100% までの割合 (例: 5%) か、失われても復元できる分割ファイルの数 (例: 3) にするか、空にしてください。</source>
        <translation>The value “%1” of recovery in [split] of the settings file cannot be read. Make it a share from 1% to 100% (for example 5%), a number of pieces that may be lost and still be restored (for example 3), or empty.</translation>
    </message>
    <message>
        <source>分割を中止しますか？
中止すると、作成場所は分割する前のままになります。</source>
        <translation>Stop splitting?
The output folder is then left as it was before the split.</translation>
    </message>
    <message>
        <source>分割を中止して終了しますか？
中止すると、作成場所は分割する前のままになります。</source>
        <translation>Stop splitting and quit?
The output folder is then left as it was before the split.</translation>
    </message>
    <message>
        <source>分割を中止しました。作成場所は分割する前のままです。</source>
        <translation>Splitting stopped. The output folder is as it was before the split.</translation>
    </message>
    <message>
        <source>メモリが足りません。</source>
        <translation>Not enough memory.</translation>
    </message>
    <message>
        <source>中止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>分割できませんでした。
%1</source>
        <translation>The file could not be split.
%1</translation>
    </message>
    <message>
        <source>エラー</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>完了しました。</source>
        <translation>Done.</translation>
    </message>
    <message>
        <source>完了</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>確認</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>ファイルを分割する必要はありません。</source>
        <translation>The file is smaller than one piece: there is nothing to split.</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>不明な引数です。復元先を変えてみる等してみてください。</source>
        <translation>The argument could not be used. Try another folder to restore to, for instance.</translation>
    </message>
    <message>
        <source>引用符が閉じていません。</source>
        <translation>The quotation mark is not closed.</translation>
    </message>
    <message>
        <source>%1は同じ内容ですでにあるため、作りませんでした。</source>
        <translation>%1 is there already with the same content, so it was not made again.</translation>
    </message>
    <message>
        <source>作成したファイル: %1
フォルダー: %2</source>
        <translation>Rebuilt file: %1
Folder: %2</translation>
    </message>
    <message>
        <source>修復用のファイルから作り直した分割ファイル: %1</source>
        <translation>Pieces rebuilt from the recovery files: %1</translation>
    </message>
    <message>
        <source>%1が%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>名前の違うファイルを分割ファイルとして読みました:
%1</source>
        <translation>Files under other names were read as pieces:
%1</translation>
    </message>
</context>
<context>
    <name>tesselon::main</name>
    <message>
        <source>使い方: tesselon [FILE]...

Tesselon＋ のウィンドウを開きます (ディスプレイが要ります)。FILE を渡すと、それを選んだ
状態で開きます。FILE が分割ファイルの先頭 (TSB で始まるファイル) なら、ウィンドウを開かずに
元のファイルを分割ファイルのフォルダーに作り、終了します (成功で 0、失敗で 0 以外)。
引数は空白でつないで一つのパスとして読みます。それがどのファイルも指さず、引数の中に分割
ファイルの先頭があれば (いくつかのファイルをまとめて開いたとき)、それを結合し、続きの分割
ファイルをほかの引数のファイルのフォルダーでも探します。

  -h, --help     この説明を表示します
  -V, --version  版を表示します

環境変数 TESSELON_UNATTENDED=1: メッセージボックスを標準エラーに書いてすぐに閉じ、
起動時のエラーではウィンドウを開かずに 0 以外で終了します (スクリプトやテスト向け)。
コマンドラインでの分割と結合は tesselon-cli、詳しくは man tesselon
</source>
        <translation>Usage: tesselon [FILE]...

Opens the window of Tesselon+ (a display is needed). With FILE, the window opens with that
file selected. If FILE is the first piece of a chain (a file that begins with TSB), the
window does not open: the original file is rebuilt in the folder of the pieces and the
program ends (status 0 on success, non-zero on failure). The arguments are joined by blanks
and read as one path. When that path names no file and one of the arguments is a first
piece (several files opened together), that piece is joined, and the later pieces are also
looked for in the folders of the other arguments.

  -h, --help     show this help
  -V, --version  show the version

Environment variable TESSELON_UNATTENDED=1: message boxes are written to standard error and
closed at once, and a failure at start-up ends the program with a non-zero status instead of
opening the window (for scripts and tests).
Splitting and joining on the command line: tesselon-cli; more in man tesselon
</translation>
    </message>
</context>
</TS>
