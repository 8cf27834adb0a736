<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- The window's Japanese texts: the one source of both windows' translations.
     Qt's lrelease makes the Qt window's catalogue of it, ts_to_rc.py the Windows
     window's Japanese resources. A source text is the English one byte for byte;
     %1 stands for the line number or the detail the message carries. -->
<TS version="2.1" language="ja_JP" sourcelanguage="en_US">
<context>
    <name>MainWindow</name>
    <message>
        <source>Hex File:</source>
        <translation>Hex ファイル:</translation>
    </message>
    <message>
        <source>EXIT</source>
        <translation>終了</translation>
    </message>
    <message>
        <source>...</source>
        <translation>参照</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>開始</translation>
    </message>
    <message>
        <source>F/W Ver.</source>
        <translation>F/W 版数</translation>
    </message>
    <message>
        <source>About MARDIKO (&amp;A)...</source>
        <translation>MARDIKO のバージョン情報(&amp;A)...</translation>
    </message>
</context>
<context>
    <name>AboutBox</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>FileDialog</name>
    <message>
        <source>Hex File (*.hex)</source>
        <translation>Hex ファイル (*.hex)</translation>
    </message>
    <message>
        <source>All Files</source>
        <translation>すべてのファイル</translation>
    </message>
</context>
<context>
    <name>Messages</name>
    <message>
        <source>Please select hex file.</source>
        <translation>Hex ファイルを選んでください。</translation>
    </message>
    <message>
        <source>file open error.</source>
        <translation>ファイルを開けません。</translation>
    </message>
    <message>
        <source>_filelength error.</source>
        <translation>ファイルの長さを取得できません。</translation>
    </message>
    <message>
        <source>Memory allocation error.</source>
        <translation>メモリーを確保できません。</translation>
    </message>
    <message>
        <source>file read error.</source>
        <translation>ファイルを読み込めません。</translation>
    </message>
    <message>
        <source>invalid character in line %1.</source>
        <translation>%1 行目に不正な文字があります。</translation>
    </message>
    <message>
        <source>record too short in line %1.</source>
        <translation>%1 行目のレコードが短すぎます。</translation>
    </message>
    <message>
        <source>count error in line %1.</source>
        <translation>%1 行目のバイト数が不正です。</translation>
    </message>
    <message>
        <source>checksum error in line %1.</source>
        <translation>%1 行目のチェックサムが不正です。</translation>
    </message>
    <message>
        <source>Setup error</source>
        <translation>セットアップ エラー</translation>
    </message>
    <message>
        <source>Can not open Virtual UART COM driver</source>
        <translation>仮想 UART COM ドライバーを開けません</translation>
    </message>
    <message>
        <source>Can not open Virtual UART COM driver (%1)</source>
        <translation>仮想 UART COM ドライバーを開けません (%1)</translation>
    </message>
    <message>
        <source>GetCommState error</source>
        <translation>GetCommState エラー</translation>
    </message>
    <message>
        <source>SetCommState error</source>
        <translation>SetCommState エラー</translation>
    </message>
    <message>
        <source>send self start cmd error.</source>
        <translation>セルフ スタート コマンドを送れません。</translation>
    </message>
    <message>
        <source>download self program error.</source>
        <translation>セルフ プログラムを転送できません。</translation>
    </message>
    <message>
        <source>download hex data error.</source>
        <translation>Hex データを転送できません。</translation>
    </message>
    <message>
        <source>success
Please exit this program and remove a USB cable.</source>
        <translation>成功しました。
このプログラムを終了して、USB ケーブルを外してください。</translation>
    </message>
    <message>
        <source>interrupted</source>
        <translation>中断しました</translation>
    </message>
    <message>
        <source>Write error</source>
        <translation>書き込みエラー</translation>
    </message>
    <message>
        <source>Read error</source>
        <translation>読み込みエラー</translation>
    </message>
</context>
</TS>
