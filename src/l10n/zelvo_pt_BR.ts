<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>common</name>
    <message>
        <source>Unable to write to %1</source>
        <translation>Não foi possível gravar em %1</translation>
    </message>
    <message>
        <source>the file is read-only</source>
        <translation>o arquivo está marcado como somente leitura</translation>
    </message>
    <message>
        <source>the text is not valid UTF-8 (byte %1 at position %2)</source>
        <translation>o texto não é UTF-8 válido (byte %1 na posição %2)</translation>
    </message>
    <message>
        <source>the character %1 at position %2 cannot be stored in Windows-1252 text</source>
        <translation>o caractere %1 na posição %2 não pode ser guardado em texto Windows-1252</translation>
    </message>
    <message>
        <source>Cannot convert the text to Windows-1252: %1. Remove or replace that character and try again.</source>
        <translation>Não foi possível converter o texto para Windows-1252: %1. Apague ou troque esse caractere e tente de novo.</translation>
    </message>
    <message>
        <source>The value &quot;%1...&quot; holds a NUL byte and cannot be used in an SQL text; correct the record that holds it.</source>
        <translation>O valor &quot;%1...&quot; contém um byte nulo (NUL) e não pode ser usado numa consulta; corrija o registro que o contém.</translation>
    </message>
    <message>
        <source>Cannot build a zero-padded number from a value that is not a finite number.</source>
        <translation>Não é possível gerar um código com zeros à esquerda a partir de um valor que não é um número.</translation>
    </message>
    <message>
        <source>Cannot format the number for a zero-padded code.</source>
        <translation>Não foi possível formatar o número do código com zeros à esquerda.</translation>
    </message>
</context>
<context>
    <name>config</name>
    <message>
        <source>Unable to read %1: %2. Check that the file can be read and try again.</source>
        <translation>Não foi possível ler %1: %2. Verifique se o arquivo pode ser lido e tente de novo.</translation>
    </message>
    <message>
        <source>Unable to read %1: the file is not a valid INI file. Correct it, or remove it and save the settings again.</source>
        <translation>Não foi possível ler %1: o arquivo não está no formato INI. Corrija o arquivo, ou apague-o e grave as configurações de novo.</translation>
    </message>
    <message>
        <source>Out of memory while preparing the configuration file.</source>
        <translation>Faltou memória ao preparar o arquivo de configuração. Feche outros programas e tente de novo.</translation>
    </message>
    <message>
        <source>%1 of connection %2</source>
        <translation>%1 da conexão %2</translation>
    </message>
    <message>
        <source>The value for %1 holds a line break or a NUL character, which the configuration file cannot keep. Remove it and save again.</source>
        <translation>O valor de %1 contém uma quebra de linha ou um caractere nulo (NUL), que o arquivo de configuração não consegue guardar. Apague-o e grave de novo.</translation>
    </message>
    <message>
        <source>The configuration file %1 holds a NUL byte, so saving would lose what follows it. Repair the file (or remove it to start afresh) and save again.</source>
        <translation>O arquivo de configuração %1 contém um byte nulo (NUL); gravar agora perderia o que vem depois dele. Conserte o arquivo (ou apague-o para começar do zero) e grave de novo.</translation>
    </message>
    <message>
        <source>The password typed for connection %1 cannot be stored: once scrambled, its character %2 becomes a line break or an edge blank that the configuration file cannot keep. Change that character and save again.</source>
        <translation>A senha digitada para a conexão %1 não pode ser guardada: depois de cifrado, o caractere %2 vira uma quebra de linha ou um espaço nas pontas, que o arquivo de configuração não guarda. Troque esse caractere e grave de novo.</translation>
    </message>
</context>
<context>
    <name>data</name>
    <message>
        <source>Column %1 has a type the server schema does not know.</source>
        <translation>A coluna %1 tem um tipo que o esquema do servidor não conhece.</translation>
    </message>
    <message>
        <source>Server table %1 has no primary key: give it a natural key or an identity column.</source>
        <translation>A tabela %1 do servidor não tem chave primária: defina uma chave natural ou uma coluna de identidade.</translation>
    </message>
</context>
<context>
    <name>gui</name>
    <message>
        <source>%1 of &quot;%2&quot;</source>
        <translation>%1 da aba &quot;%2&quot;</translation>
    </message>
    <message>
        <source>The field %1 holds a character that the configuration file cannot store (it keeps Windows-1252 text). Remove that character and confirm again.</source>
        <translation>O campo %1 contém um caractere que o arquivo de configuração não consegue guardar (ele usa o texto Windows-1252). Apague esse caractere e confirme de novo.</translation>
    </message>
</context>
<context>
    <name>printout</name>
    <message>
        <source>Unable to start printing the changed-records report: the printer or file refused it.</source>
        <translation>Não foi possível começar a imprimir o relatório de dados alterados: a impressora ou o arquivo recusou. Verifique a impressora e tente de novo.</translation>
    </message>
    <message>
        <source>Printing the changed-records report did not finish: the printer or file refused the pages.</source>
        <translation>A impressão do relatório de dados alterados não terminou: a impressora ou o arquivo recusou as páginas. Verifique a impressora e tente de novo.</translation>
    </message>
    <message>
        <source>Unable to write to %1: check that the folder exists and may be written.</source>
        <translation>Não foi possível gravar em %1: verifique se a pasta existe e se pode ser gravada.</translation>
    </message>
</context>
<context>
    <name>reports</name>
    <message>
        <source>Unable to read %1: %2. Check that the file may be read by this user.</source>
        <translation>Não foi possível ler %1: %2. Verifique se este usuário tem permissão para ler o arquivo.</translation>
    </message>
    <message>
        <source>Unable to read %1: %2. Check that the file may be read by this user and is not locked by another program.</source>
        <translation>Não foi possível ler %1: %2. Verifique se este usuário pode ler o arquivo e se ele não está aberto em outro programa.</translation>
    </message>
</context>
<context>
    <name>sync</name>
    <message>
        <source>The company code &quot;%1&quot; in the configuration file holds a path character; correct the company code in the settings.</source>
        <translation>O código de empresa &quot;%1&quot; no arquivo de configuração contém um caractere de caminho (/, \ ou :); corrija o código da empresa nas Configurações.</translation>
    </message>
    <message>
        <source>The company code &quot;%1&quot; in the configuration file is not a valid folder name; correct the company code in the settings.</source>
        <translation>O código de empresa &quot;%1&quot; no arquivo de configuração não é um nome de pasta válido; corrija o código da empresa nas Configurações.</translation>
    </message>
    <message>
        <source>The export has no count query for table %1.</source>
        <translation>A exportação não tem consulta de contagem para a tabela %1 (falha do programa; avise o suporte).</translation>
    </message>
    <message>
        <source>The export has no label for table %1.</source>
        <translation>A exportação não tem texto de andamento para a tabela %1 (falha do programa; avise o suporte).</translation>
    </message>
    <message>
        <source>There is no server connection: connect to the server and export again.</source>
        <translation>Não há conexão com o servidor: use &quot;Conectar Servidor&quot; e exporte de novo.</translation>
    </message>
    <message>
        <source>The origin company&apos;s data folder %1 does not exist: check the origin company of the connection in the settings.</source>
        <translation>A pasta de dados da empresa de origem %1 não existe: confira a empresa de origem da conexão nas Configurações.</translation>
    </message>
    <message>
        <source>The highest code of server table %1 is &quot;%2&quot;, which is not a number, so new rows cannot be numbered after it. Correct that row on the server and export again.</source>
        <translation>O maior código da tabela %1 no servidor é &quot;%2&quot;, que não é um número; por isso os novos registros não podem ser numerados depois dele. Corrija esse registro no servidor e exporte de novo.</translation>
    </message>
    <message>
        <source>No server table receives local table %1.</source>
        <translation>Nenhuma tabela do servidor recebe a tabela local %1 (falha do programa; avise o suporte).</translation>
    </message>
    <message>
        <source>The server&apos;s table %1 holds a damaged receipt of table %2: &quot;%3&quot;. Check that the local records of that table are on the server, delete that table&apos;s rows from %1 and run the export again.</source>
        <translation>A tabela %1 do servidor contém um recibo danificado da tabela %2: &quot;%3&quot;. Confira se os registros locais dessa tabela estão no servidor, apague as linhas dessa tabela em %1 e exporte de novo.</translation>
    </message>
    <message>
        <source>The server&apos;s table %1 is in the layout of an earlier version of ZELVO Sincronismo and still holds %2 receipt(s) of an export that did not finish. Run the export once more with that earlier version so it settles them, then run this version again.</source>
        <translation>A tabela %1 do servidor está no formato de uma versão anterior do ZELVO Sincronismo e ainda guarda %2 recibo(s) de uma exportação que não terminou. Exporte mais uma vez com a versão anterior para concluí-la e depois use esta versão de novo.</translation>
    </message>
    <message>
        <source>The server&apos;s table %1 is in an earlier layout and could not be replaced: %2
Close the other programs using the server database, or drop that (empty) table as a user allowed to, and run the export again.</source>
        <translation>A tabela %1 do servidor está num formato anterior e não pôde ser substituída: %2
Feche os outros programas que usam o banco do servidor, ou apague essa tabela (vazia) com um usuário que tenha permissão, e exporte de novo.</translation>
    </message>
    <message>
        <source>The server database has no table %1 (the export&apos;s receipts) and it could not be created: %2
Create it with the statement for it in sql/server-schema.sql, or connect as a user allowed to create tables, and run the export again.</source>
        <translation>O banco do servidor não tem a tabela %1 (os recibos da exportação) e ela não pôde ser criada: %2
Crie-a com o comando que está em sql/server-schema.sql, ou conecte com um usuário que possa criar tabelas, e exporte de novo.</translation>
    </message>
    <message>
        <source>The control table %1 (%2) has no record, so the import cannot keep its numbers: have the accounting program recreate it.</source>
        <translation>A tabela de controle %1 (%2) não tem nenhum registro, então a importação não consegue guardar a numeração: peça ao sistema contábil que a recrie.</translation>
    </message>
    <message>
        <source>The server table of accounting entries has no field CODIGO_LC.</source>
        <translation>A tabela de lançamentos contábeis do servidor não tem o campo CODIGO_LC.</translation>
    </message>
    <message>
        <source>The catalogue has no server table %1.</source>
        <translation>O catálogo não tem a tabela %1 do servidor (falha do programa; avise o suporte).</translation>
    </message>
    <message>
        <source>The catalogue has no local table %1.</source>
        <translation>O catálogo não tem a tabela local %1 (falha do programa; avise o suporte).</translation>
    </message>
    <message>
        <source>The server did not confirm the marks of table %1 after its rows were copied. Run the import again: the rows copied are kept and marked then, none is copied twice.</source>
        <translation>O servidor não confirmou as marcas da tabela %1 depois que os registros foram copiados. Execute a importação de novo: os registros copiados são mantidos e marcados então, nenhum é copiado duas vezes.</translation>
    </message>
    <message>
        <source>The highest code of the local table %1 is &quot;%2&quot;, which is not a whole number, so new records cannot be numbered after it: correct that record&apos;s code in the accounting program and import again.</source>
        <translation>O maior código da tabela local %1 é &quot;%2&quot;, que não é um número inteiro; por isso os novos registros não podem ser numerados depois dele: corrija o código desse registro no sistema contábil e importe de novo.</translation>
    </message>
    <message>
        <source>The import journal %1 could not be %2 (%3): check that the company folder can be written and the disk is not full.</source>
        <translation>O diário de importação %1 não pôde ser %2 (%3): verifique se a pasta da empresa pode ser gravada e se o disco não está cheio.</translation>
    </message>
    <message>
        <source>opened</source>
        <translation>aberto</translation>
    </message>
    <message>
        <source>Another import is running on the company folder %1 (its journal %2 is in use); wait for it to end.</source>
        <translation>Outra importação está em andamento na pasta da empresa %1 (o diário %2 está em uso); espere que ela termine.</translation>
    </message>
    <message>
        <source>read</source>
        <translation>lido</translation>
    </message>
    <message>
        <source>The import journal %1 is damaged at line %2. The previous import cannot be checked: compare the last records of the company&apos;s tables with the server, then delete this file.</source>
        <translation>O diário de importação %1 está danificado na linha %2. A importação anterior não pode ser conferida: compare os últimos registros das tabelas da empresa com o servidor e depois apague esse arquivo.</translation>
    </message>
    <message>
        <source>repaired</source>
        <translation>reparado</translation>
    </message>
    <message>
        <source>written</source>
        <translation>gravado</translation>
    </message>
    <message>
        <source>written to disk</source>
        <translation>gravado no disco</translation>
    </message>
    <message>
        <source>An import journal entry for table %1 is malformed; this is a program fault.</source>
        <translation>Um registro do diário de importação da tabela %1 está malformado; é uma falha do programa, avise o suporte.</translation>
    </message>
    <message>
        <source>The import journal %1 names %2, which this program does not import. The file was not written by this program: compare the last records of the company&apos;s tables with the server, then delete the file.</source>
        <translation>O diário de importação %1 cita %2, que este programa não importa. O arquivo não foi gravado por este programa: compare os últimos registros das tabelas da empresa com o servidor e depois apague o arquivo.</translation>
    </message>
    <message>
        <source>the server table %1</source>
        <translation>a tabela %1 do servidor</translation>
    </message>
    <message>
        <source>the local table %1 for %2</source>
        <translation>a tabela local %1 para %2</translation>
    </message>
    <message>
        <source>a row of %1 without its key</source>
        <translation>um registro de %1 sem a chave</translation>
    </message>
    <message>
        <source>the key column %1 of %2</source>
        <translation>a coluna-chave %1 de %2</translation>
    </message>
    <message>
        <source>Unable to write the run log %1: check that the program&apos;s folder can be written.</source>
        <translation>Não foi possível gravar o relatório %1: verifique se a pasta do programa pode ser gravada.</translation>
    </message>
    <message>
        <source>Unable to write the run log %1: the disk refused the write (is it full?).</source>
        <translation>Não foi possível gravar o relatório %1: o disco recusou a gravação (ele está cheio?).</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Conexão</translation>
    </message>
    <message>
        <source>Server database</source>
        <translation>Banco do servidor</translation>
    </message>
    <message>
        <source>Origin company&apos;s folder</source>
        <translation>Pasta da empresa de origem</translation>
    </message>
    <message>
        <source>Accounting period</source>
        <translation>Período dos lançamentos contábeis</translation>
    </message>
    <message>
        <source>Destination company&apos;s folder</source>
        <translation>Pasta da empresa de destino</translation>
    </message>
    <message>
        <source>Could not create the file %1 (%2), which keeps two synchronisations of one company from running at once. Check that the company folder exists and that this user may write in it.</source>
        <translation>Não foi possível criar o arquivo %1 (%2), que impede duas sincronizações da mesma empresa ao mesmo tempo. Verifique se a pasta da empresa existe e se este usuário pode gravar nela.</translation>
    </message>
    <message>
        <source>Another export or import of the company in the folder %1 is running, on this or another computer; this run did nothing and changed nothing. Wait for the other to end and try again.</source>
        <translation>Outra exportação ou importação da empresa da pasta %1 está em andamento, neste ou em outro computador; esta execução não fez nem alterou nada. Aguarde o fim da outra e tente de novo.</translation>
    </message>
    <message>
        <source>The database upgrade stopped at &quot;%1&quot;: %2
Statement: %3
What the earlier steps did is saved; correct the cause (for example, log on as the database&apos;s owner, SYSDBA) and run the upgrade again.</source>
        <translation>A atualização do banco de dados parou em &quot;%1&quot;: %2
Comando: %3
O que as etapas anteriores fizeram está gravado; corrija a causa (por exemplo, entre como o dono do banco de dados, SYSDBA) e execute a atualização de novo.</translation>
    </message>
    <message>
        <source>The database upgrade stopped at &quot;%1&quot;: %2
Run the upgrade again; it carries on from where it stopped.</source>
        <translation>A atualização do banco de dados parou em &quot;%1&quot;: %2
Execute a atualização de novo; ela continua de onde parou.</translation>
    </message>
    <message>
        <source>The server database is from an earlier version of ZELVO Sincronismo (tables %1): in it, records of different companies with the same code cannot live together. Upgrade it with: zelvo-sync schema --upgrade --database &lt;database&gt;</source>
        <translation>O banco de dados do servidor é de uma versão anterior do ZELVO Sincronismo (tabelas %1): nele, registros de empresas diferentes com o mesmo código não podem conviver. Atualize-o com: zelvo-sync schema --upgrade --database &lt;banco de dados&gt;</translation>
    </message>
    <message>
        <source>%1: column %2 added</source>
        <translation>%1: coluna %2 incluída</translation>
    </message>
    <message>
        <source>%1: column %2 widened to %3 characters</source>
        <translation>%1: coluna %2 ampliada para %3 caracteres</translation>
    </message>
    <message>
        <source>new columns</source>
        <translation>novas colunas</translation>
    </message>
    <message>
        <source>numbering of the rows</source>
        <translation>numeração das linhas</translation>
    </message>
    <message>
        <source>%1: %2 row(s) numbered in %3</source>
        <translation>%1: %2 linha(s) numerada(s) em %3</translation>
    </message>
    <message>
        <source>The database upgrade stopped while numbering the rows: %1
Statement: %2
Run the upgrade again; it carries on from where it stopped.</source>
        <translation>A atualização do banco de dados parou ao numerar as linhas: %1
Comando: %2
Execute a atualização de novo; ela continua de onde parou.</translation>
    </message>
    <message>
        <source>%1: primary key %2 created</source>
        <translation>%1: chave primária %2 criada</translation>
    </message>
    <message>
        <source>%1: primary key %2 in place of (%3)</source>
        <translation>%1: chave primária %2 no lugar de (%3)</translation>
    </message>
    <message>
        <source>primary keys</source>
        <translation>chaves primárias</translation>
    </message>
</context>
<context>
    <name>zelvo-sync</name>
    <message>
        <source>the password is never taken from the command line: set ZELVO_PASSWORD or type it when asked</source>
        <translation>a senha nunca é aceita na linha de comando: defina ZELVO_PASSWORD ou digite-a quando for pedida</translation>
    </message>
    <message>
        <source>unknown option --%1</source>
        <translation>opção desconhecida --%1</translation>
    </message>
    <message>
        <source>--%1 needs a value</source>
        <translation>--%1 precisa de um valor</translation>
    </message>
    <message>
        <source>--%1 is required</source>
        <translation>--%1 é obrigatório</translation>
    </message>
    <message>
        <source>This zelvo-sync was built without the desktop program (ZELVO_BUILD_GUI off), so it cannot write %1; leave out --pdf to print the records.</source>
        <translation>Este zelvo-sync foi compilado sem o programa de janelas (ZELVO_BUILD_GUI desligado), então não consegue gravar %1; tire o --pdf para listar os registros.</translation>
    </message>
    <message>
        <source>Configuration: %1
Reading the origin company&apos;s folder %2</source>
        <translation>Configuração: %1
Lendo a pasta da empresa de origem %2</translation>
    </message>
    <message>
        <source>%1 changed records of %2 written to %3</source>
        <translation>%1 registros alterados de %2 gravados em %3</translation>
    </message>
    <message>
        <source>--%1 &quot;%2&quot; is not a date dd/mm/yyyy</source>
        <translation>--%1 &quot;%2&quot; não é uma data dd/mm/aaaa</translation>
    </message>
    <message>
        <source>Configuration: %1
Exporting from the origin company&apos;s folder %2, period %3 to %4, to the server database %5.
Run log: %6</source>
        <translation>Configuração: %1
Exportando da pasta da empresa de origem %2, período de %3 a %4, para o banco do servidor %5.
Relatório da execução: %6</translation>
    </message>
    <message>
        <source>%1: %2 copied, %3 refused</source>
        <translation>%1: %2 copiado(s), %3 recusado(s)</translation>
    </message>
    <message>
        <source>Configuration: %1
Importing from the server database %2 into the destination company&apos;s folder %3.
Run log: %4</source>
        <translation>Configuração: %1
Importando do banco do servidor %2 para a pasta da empresa de destino %3.
Relatório da execução: %4</translation>
    </message>
    <message>
        <source>%1 -&gt; %2: %3 waiting, %4 appended, %5 marked received</source>
        <translation>%1 -&gt; %2: %3 aguardando, %4 incluído(s), %5 marcado(s) como recebido(s)</translation>
    </message>
    <message>
        <source>, %1 already in the table</source>
        <translation>, %1 já estava(m) na tabela</translation>
    </message>
    <message>
        <source>Interrupted import settled: %1 rows already copied marked, %2 to copy again, %3 kept</source>
        <translation>Importação interrompida resolvida: %1 registro(s) já copiado(s) marcado(s), %2 a copiar de novo, %3 mantido(s)</translation>
    </message>
    <message>
        <source>schema --database DB [--user NAME] [--schema FILE]
      Creates a new server database DB (a file path for the embedded engine, or
      host:path) holding the synchroniser&apos;s tables. The password comes from
      ZELVO_PASSWORD or is asked for; it is never given on the command line.
schema --upgrade --database DB [--user NAME]
      Brings the existing database DB, made by an earlier version, to this version&apos;s
      tables without losing a row, and lists what it changed; run it again if it
      stops midway.</source>
        <translation>schema --database BANCO [--user NOME] [--schema ARQUIVO]
      Cria um banco de dados novo no servidor (um caminho de arquivo para o motor
      embutido, ou servidor:caminho) com as tabelas do sincronismo. A senha vem de
      ZELVO_PASSWORD ou é pedida; nunca é dada na linha de comando.
schema --upgrade --database BANCO [--user NOME]
      Leva o banco de dados BANCO, criado por uma versão anterior, às tabelas desta
      versão sem perder nenhuma linha, e lista o que mudou; se parar no meio, execute
      de novo.</translation>
    </message>
    <message>
        <source>export --connection N [--config FILE] [--from dd/mm/yyyy --to dd/mm/yyyy]
       [--only GROUP,...] [--host HOST] [--database PATH] [--rows-per-commit N]
      Sends the origin company&apos;s pending records of connection N (1, 2 or 3), as the
      export window does: the groups the configuration enables, narrowed by --only
      (CLIENTES FORNECED SIRBMOV SIPGMOV CTLANCAM COBRANCA ENTRADAS SAIDAS BANCOS), the
      accounting period (default: yesterday). Configuration from the program&apos;s folder
      or --config; log-on keys of connection N (ZELVO_PASSWORD, when set, gives the
      password); DadosExp.txt beside the program. Exit status 0 when done, 1 on an
      error, 3 when the server refused rows, 4 when a record locked by another user
      stopped the run, 5 when single-sided entries held the accounting entries back.
      --rows-per-commit: rows sent between two commits (default: 1000, growing with
      the table to 10000).</source>
        <translation>export --connection N [--config ARQUIVO] [--from dd/mm/aaaa --to dd/mm/aaaa]
       [--only GRUPO,...] [--host SERVIDOR] [--database CAMINHO] [--rows-per-commit N]
      Envia os registros pendentes da empresa de origem da conexão N (1, 2 ou 3), como
      a janela de exportação: os grupos que a configuração libera, reduzidos por --only
      (CLIENTES FORNECED SIRBMOV SIPGMOV CTLANCAM COBRANCA ENTRADAS SAIDAS BANCOS), e o
      período dos lançamentos contábeis (padrão: ontem). Configuração da pasta do
      programa ou de --config; dados de acesso da conexão N (ZELVO_PASSWORD, quando
      definida, dá a senha); DadosExp.txt ao lado do programa. Código de saída 0 quando
      termina, 1 num erro, 3 quando o servidor recusou registros, 4 quando um registro
      em uso por outro usuário parou a execução, 5 quando lançamentos com partida única
      seguraram os lançamentos contábeis.
      --rows-per-commit: registros enviados entre duas confirmações no servidor
      (padrão: 1000, crescendo com a tabela até 10000).</translation>
    </message>
    <message>
        <source>changed --connection N [--config FILE] [--pdf FILE]
      Lists the origin company&apos;s records changed locally and still waiting to be sent
      (ST_SINC &quot;A&quot;), as the Dados Alterados command does: kind, code, description.
      --pdf writes the printed report (letter paper) to FILE instead. Configuration
      and origin company&apos;s folder as for export.</source>
        <translation>changed --connection N [--config ARQUIVO] [--pdf ARQUIVO]
      Lista os registros da empresa de origem alterados localmente que ainda esperam
      envio (ST_SINC &quot;A&quot;), como o comando Dados Alterados: tipo, código, descrição.
      --pdf grava o relatório impresso (papel carta) em ARQUIVO. Configuração e pasta
      da empresa de origem como na exportação.</translation>
    </message>
    <message>
        <source>import --connection N [--product TOVALI|MIRUTE] [--only GROUP,...] [--config FILE]
       [--host HOST] [--database PATH] [--rows-per-commit N] [--read-ahead-from N]
      Receives the rows waiting on the server into the destination company&apos;s folder
      (drive root, SIS/FIRMA or MIRU/FIRMA, DESTINO&lt;N&gt;), as the import window does.
      Configuration from the program&apos;s folder or --config; log-on keys of connection N
      (ZELVO_PASSWORD, when set, gives the password); DadosImp.txt beside the program.
      GROUP: CLIENTES FORNECED SIRBMOV SIPGMOV CTLANCAM COBRANCA ENTRADAS SAIDAS BANCOS.
      --rows-per-commit: rows copied between two forced writes to disk and commits
      of their marks (default: 1000, growing with the table to 10000; fewer hold
      the server rows for less time).
      --read-ahead-from: from this many rows waiting in a table, they are read on a
      second connection while the rows before them are copied (default: 2000; 0:
      never).
      Exit status 1 when anything failed or the server refused a mark.</source>
        <translation>import --connection N [--product TOVALI|MIRUTE] [--only GRUPO,...] [--config ARQUIVO]
       [--host SERVIDOR] [--database CAMINHO] [--rows-per-commit N] [--read-ahead-from N]
      Recebe os registros que esperam no servidor na pasta da empresa de destino
      (raiz do disco, SIS/FIRMA ou MIRU/FIRMA, DESTINO&lt;N&gt;), como a janela de importação.
      Configuração da pasta do programa ou de --config; dados de acesso da conexão N
      (ZELVO_PASSWORD, quando definida, dá a senha); DadosImp.txt ao lado do programa.
      GRUPO: CLIENTES FORNECED SIRBMOV SIPGMOV CTLANCAM COBRANCA ENTRADAS SAIDAS BANCOS.
      --rows-per-commit: registros copiados entre duas gravações forçadas em disco e a
      confirmação das suas marcas no servidor (padrão: 1000, crescendo com a tabela até
      10000; menos prende os registros do servidor por menos tempo).
      --read-ahead-from: a partir de quantos registros à espera numa tabela eles são lidos
      por uma segunda conexão enquanto os anteriores são copiados (padrão: 2000; 0:
      nunca).
      Código de saída 1 quando algo falhou ou o servidor recusou uma marca.</translation>
    </message>
    <message>
        <source>Usage: zelvo-sync VERB [OPTIONS]

Verbs:
</source>
        <translation>Uso: zelvo-sync COMANDO [OPÇÕES]

Comandos:
</translation>
    </message>
    <message>
        <source>Usage: zelvo-sync </source>
        <translation>Uso: zelvo-sync </translation>
    </message>
    <message>
        <source>Nothing is lost: correct the cause above and run the same command again; it carries on from where this run stopped.</source>
        <translation>Nada foi perdido: corrija a causa acima e execute o mesmo comando de novo; ele continua de onde esta execução parou.</translation>
    </message>
    <message>
        <source>zelvo-sync: unknown verb &quot;%1&quot;</source>
        <translation>zelvo-sync: comando desconhecido &quot;%1&quot;</translation>
    </message>
    <message>
        <source>No password: set the environment variable ZELVO_PASSWORD, or run the command from a terminal to be asked for it.</source>
        <translation>Sem senha: defina a variável de ambiente ZELVO_PASSWORD, ou execute o comando num terminal para que ela seja pedida.</translation>
    </message>
    <message>
        <source>Password for %1: </source>
        <translation>Senha de %1: </translation>
    </message>
    <message>
        <source>Cannot tell where zelvo-sync is installed: %1</source>
        <translation>Não foi possível saber onde o zelvo-sync está instalado: %1</translation>
    </message>
    <message>
        <source>--connection must be 1, 2 or 3</source>
        <translation>--connection deve ser 1, 2 ou 3</translation>
    </message>
    <message>
        <source>--rows-per-commit must be a whole number from 1 to 1000000</source>
        <translation>--rows-per-commit deve ser um número inteiro de 1 a 1000000</translation>
    </message>
    <message>
        <source>--read-ahead-from must be a whole number from 0 to 1000000</source>
        <translation>--read-ahead-from deve ser um número inteiro de 0 a 1000000</translation>
    </message>
    <message>
        <source>There is no configuration file %1: save the settings in the program first, or name one with --config.</source>
        <translation>Não existe o arquivo de configuração %1: grave as Configurações no programa primeiro, ou indique um com --config.</translation>
    </message>
    <message>
        <source>--only: unknown group &quot;%1&quot; (groups: CLIENTES, FORNECED, SIRBMOV, SIPGMOV, CTLANCAM, COBRANCA, ENTRADAS, SAIDAS, BANCOS)</source>
        <translation>--only: grupo desconhecido &quot;%1&quot; (grupos: CLIENTES, FORNECED, SIRBMOV, SIPGMOV, CTLANCAM, COBRANCA, ENTRADAS, SAIDAS, BANCOS)</translation>
    </message>
    <message>
        <source>Group %1 is not enabled for connection %2 in the configuration; it is left out.</source>
        <translation>O grupo %1 não está liberado para a conexão %2 na configuração; ele fica de fora.</translation>
    </message>
    <message>
        <source>--user is required for a database on a server</source>
        <translation>--user é obrigatório para um banco num servidor</translation>
    </message>
    <message>
        <source>Cannot read the schema file %1.</source>
        <translation>Não foi possível ler o arquivo de esquema %1.</translation>
    </message>
    <message>
        <source>Created the server database %1 with %2 tables.</source>
        <translation>Banco do servidor %1 criado com %2 tabelas.</translation>
    </message>
    <message>
        <source>unexpected argument &quot;%1&quot;</source>
        <translation>argumento inesperado &quot;%1&quot;</translation>
    </message>
    <message>
        <source>, %1 left waiting</source>
        <translation>, %1 continua(m) aguardando</translation>
    </message>
    <message>
        <source>--%1 takes no value</source>
        <translation>--%1 não leva valor</translation>
    </message>
    <message>
        <source>The database %1 already has this version&apos;s tables; nothing was changed.</source>
        <translation>O banco de dados %1 já tem as tabelas desta versão; nada foi alterado.</translation>
    </message>
    <message>
        <source>Database %1 upgraded:</source>
        <translation>Banco de dados %1 atualizado:</translation>
    </message>
</context>
<context>
    <name>zelvo::gui::RunDialog</name>
    <message>
        <source>Synchronisation stopped by an error: see the message, correct its cause and run again.</source>
        <translation>Sincronização interrompida por um erro: leia a mensagem, corrija a causa e execute de novo.</translation>
    </message>
</context>
<context>
    <name>zelvo::gui::TfrmConexao</name>
    <message>
        <source>Choose connection 1, 2 or 3 and confirm again.</source>
        <translation>Escolha a Conexão 1, 2 ou 3 e confirme de novo.</translation>
    </message>
</context>
<context>
    <name>zelvo::gui::TfrmPrincipal</name>
    <message>
        <source>Synchronisation</source>
        <translation>Sincronismo</translation>
    </message>
</context>
<context>
    <name>server</name>
    <message>
        <source>The server did not answer for %1 seconds and the connection was closed (the network may have stopped). Nothing is lost: check the network and run again; the next run carries on from where this one stopped. On a slow link, give the connection a longer wait (TEMPOLIMITE in the settings file).</source>
        <translation>O servidor não respondeu em %1 segundos e a conexão foi encerrada (a rede pode ter parado). Nada se perdeu: verifique a rede e execute de novo; a próxima execução continua de onde esta parou. Numa rede lenta, dê à conexão uma espera maior (TEMPOLIMITE no arquivo de configuração).</translation>
    </message>
    <message>
        <source>The database %1 is open in another program on this computer (an export or import running now, or a Firebird server using the file). Wait for it to end and try again; several workstations share a database through the Firebird server, not the file.</source>
        <translation>O banco de dados %1 está aberto por outro programa neste computador (uma exportação ou importação em andamento, ou um servidor Firebird usando o arquivo). Aguarde o fim dele e tente de novo; várias estações compartilham um banco de dados pelo servidor Firebird, não pelo arquivo.</translation>
    </message>
    <message>
        <source>Close the server connection before creating a database.</source>
        <translation>Feche a conexão com o servidor antes de criar um banco de dados.</translation>
    </message>
    <message>
        <source>Could not delete the server database</source>
        <translation>Não foi possível apagar o banco de dados do servidor</translation>
    </message>
    <message>
        <source>No server database is set for the connection: choose a connection whose database path is filled in.</source>
        <translation>Nenhum banco de dados do servidor está definido para a conexão: escolha uma conexão com o caminho do banco de dados preenchido.</translation>
    </message>
    <message>
        <source>Could not create the server database &quot;%1&quot;</source>
        <translation>Não foi possível criar o banco de dados do servidor &quot;%1&quot;</translation>
    </message>
    <message>
        <source>Could not connect to the server database &quot;%1&quot;</source>
        <translation>Não foi possível conectar ao banco de dados do servidor &quot;%1&quot;</translation>
    </message>
    <message>
        <source>Could not create the server database &quot;%1&quot; as user &quot;%2&quot;</source>
        <translation>Não foi possível criar o banco de dados do servidor &quot;%1&quot; com o usuário &quot;%2&quot;</translation>
    </message>
    <message>
        <source>Could not connect to the server database &quot;%1&quot; as user &quot;%2&quot;</source>
        <translation>Não foi possível conectar ao banco de dados do servidor &quot;%1&quot; com o usuário &quot;%2&quot;</translation>
    </message>
    <message>
        <source>Could not close the server connection</source>
        <translation>Não foi possível fechar a conexão com o servidor</translation>
    </message>
    <message>
        <source>The server connection is not open: connect first.</source>
        <translation>A conexão com o servidor não está aberta: conecte primeiro.</translation>
    </message>
    <message>
        <source>the number %1 is too large</source>
        <translation>o número %1 é grande demais</translation>
    </message>
    <message>
        <source>the number %1 has more than %2 digits after the point</source>
        <translation>o número %1 tem mais de %2 casas decimais</translation>
    </message>
    <message>
        <source>the text &quot;%1&quot; is longer than %2 characters</source>
        <translation>o texto &quot;%1&quot; tem mais de %2 caracteres</translation>
    </message>
    <message>
        <source>reading the layout of a server statement</source>
        <translation>ao ler o formato de um comando do servidor</translation>
    </message>
    <message>
        <source>The server column %1 has a type (%2) that this program does not read.</source>
        <translation>A coluna %1 do servidor tem um tipo (%2) que este programa não lê.</translation>
    </message>
    <message>
        <source>a text cannot go into a field of type %1</source>
        <translation>um texto não pode ir para um campo do tipo %1</translation>
    </message>
    <message>
        <source>a number cannot go into a field of type %1</source>
        <translation>um número não pode ir para um campo do tipo %1</translation>
    </message>
    <message>
        <source>a date cannot go into a field of type %1</source>
        <translation>uma data não pode ir para um campo do tipo %1</translation>
    </message>
    <message>
        <source>a floating-point number needs a DOUBLE field</source>
        <translation>um número de ponto flutuante precisa de um campo DOUBLE</translation>
    </message>
    <message>
        <source>describing the values of a server statement</source>
        <translation>ao descrever os valores de um comando do servidor</translation>
    </message>
    <message>
        <source>parameter</source>
        <translation>parâmetro</translation>
    </message>
    <message>
        <source>The server query failed (%1)</source>
        <translation>A consulta ao servidor falhou (%1)</translation>
    </message>
    <message>
        <source>The server query has no field %1 (%2).</source>
        <translation>A consulta ao servidor não tem o campo %1 (%2).</translation>
    </message>
    <message>
        <source>The server query has no field number %1.</source>
        <translation>A consulta ao servidor não tem o campo número %1.</translation>
    </message>
    <message>
        <source>The server statement failed (%1)</source>
        <translation>O comando no servidor falhou (%1)</translation>
    </message>
    <message>
        <source>The server field %1 holds &quot;%2&quot;, which is not a whole number.</source>
        <translation>O campo %1 do servidor contém &quot;%2&quot;, que não é um número inteiro.</translation>
    </message>
    <message>
        <source>The SQL script has a quote (%1) that is never closed.</source>
        <translation>O script SQL tem uma aspa (%1) que nunca é fechada.</translation>
    </message>
    <message>
        <source>The SQL script has a comment (/*) that is never closed.</source>
        <translation>O script SQL tem um comentário (/*) que nunca é fechado.</translation>
    </message>
    <message>
        <source>The SQL script ends with a statement that has no closing &quot;;&quot;: %1</source>
        <translation>O script SQL termina com um comando sem o &quot;;&quot; final: %1</translation>
    </message>
    <message>
        <source>statement %1 of the schema (%2)</source>
        <translation>comando %1 do esquema (%2)</translation>
    </message>
    <message>
        <source>The schema&apos;s %1 is an isql command this program does not run; remove it.</source>
        <translation>O %1 é um comando do isql que este programa não executa; retire-o.</translation>
    </message>
    <message>
        <source>Could not run %1</source>
        <translation>Não foi possível executar o %1</translation>
    </message>
    <message>
        <source>Could not read the primary key of table %1 from the server</source>
        <translation>Não foi possível ler a chave primária da tabela %1 no servidor</translation>
    </message>
    <message>
        <source>Could not read the columns of table %1 from the server</source>
        <translation>Não foi possível ler as colunas da tabela %1 no servidor</translation>
    </message>
    <message>
        <source>%1: the statement takes %2 values, %3 were given.</source>
        <translation>%1: o comando recebe %2 valores, foram dados %3.</translation>
    </message>
    <message>
        <source>Table %1: field %2 can only be set while a row is being inserted or edited.</source>
        <translation>Tabela %1: o campo %2 só pode receber valor enquanto uma linha está sendo incluída ou alterada.</translation>
    </message>
    <message>
        <source>Table %1 is not open: cannot %2.</source>
        <translation>A tabela %1 não está aberta: não é possível %2.</translation>
    </message>
    <message>
        <source>Table %1 has no field number %2.</source>
        <translation>A tabela %1 não tem o campo número %2.</translation>
    </message>
    <message>
        <source>Table %1 has no field %2.</source>
        <translation>A tabela %1 não tem o campo %2.</translation>
    </message>
    <message>
        <source>Table %1: a column can only be added with no change pending.</source>
        <translation>Tabela %1: só é possível acrescentar uma coluna sem alterações pendentes.</translation>
    </message>
    <message>
        <source>Table %1 has no hidden column number %2.</source>
        <translation>A tabela %1 não tem a coluna oculta número %2.</translation>
    </message>
    <message>
        <source>Table %1, column %2: &quot;%3&quot; %4</source>
        <translation>Tabela %1, coluna %2: &quot;%3&quot; %4</translation>
    </message>
    <message>
        <source>is longer than the column&apos;s %1 characters; shorten it at the origin.</source>
        <translation>tem mais que os %1 caracteres da coluna; encurte-o na origem.</translation>
    </message>
    <message>
        <source>is not a number with at most %1 digits before the point and %2 after it.</source>
        <translation>não é um número com no máximo %1 dígitos antes do ponto e %2 depois dele.</translation>
    </message>
    <message>
        <source>is not a date (dd/mm/yyyy).</source>
        <translation>não é uma data (dd/mm/aaaa).</translation>
    </message>
    <message>
        <source>Table %1: the filter &quot;%2&quot; %3</source>
        <translation>Tabela %1: o filtro &quot;%2&quot; %3</translation>
    </message>
    <message>
        <source>needs a column name at position %1.</source>
        <translation>precisa de um nome de coluna na posição %1.</translation>
    </message>
    <message>
        <source>names a column that the table does not have: %1.</source>
        <translation>cita uma coluna que a tabela não tem: %1.</translation>
    </message>
    <message>
        <source>can only compare with = or &lt;&gt;.</source>
        <translation>só pode comparar com = ou &lt;&gt;.</translation>
    </message>
    <message>
        <source>can only compare with a quoted text.</source>
        <translation>só pode comparar com um texto entre aspas.</translation>
    </message>
    <message>
        <source>has a text without its closing quote.</source>
        <translation>tem um texto sem a aspa de fechamento.</translation>
    </message>
    <message>
        <source>can only join conditions with &quot;and&quot;.</source>
        <translation>só pode juntar condições com &quot;and&quot;.</translation>
    </message>
    <message>
        <source>Could not read the key column %1 of table %2</source>
        <translation>Não foi possível ler a coluna-chave %1 da tabela %2</translation>
    </message>
    <message>
        <source>Table %1: the key column %2 has a type this program cannot use to find rows.</source>
        <translation>Tabela %1: a coluna-chave %2 tem um tipo que este programa não consegue usar para localizar linhas.</translation>
    </message>
    <message>
        <source>Could not read table %1 from the server</source>
        <translation>Não foi possível ler a tabela %1 no servidor</translation>
    </message>
    <message>
        <source>move to the next row</source>
        <translation>ir para a próxima linha</translation>
    </message>
    <message>
        <source>insert a row</source>
        <translation>incluir uma linha</translation>
    </message>
    <message>
        <source>edit a row</source>
        <translation>alterar uma linha</translation>
    </message>
    <message>
        <source>Table %1 has no current row to edit.</source>
        <translation>A tabela %1 não tem linha atual para alterar.</translation>
    </message>
    <message>
        <source>Table %1 has no key on the server (no primary key), so a changed row could not be found there: give the table a primary key.</source>
        <translation>A tabela %1 não tem chave no servidor (chave primária), então uma linha alterada não poderia ser encontrada lá: defina uma chave primária para a tabela.</translation>
    </message>
    <message>
        <source>Table %1: column %2 must have a value; the new row was not added.</source>
        <translation>Tabela %1: a coluna %2 precisa de um valor; a nova linha não foi incluída.</translation>
    </message>
    <message>
        <source>Could not send the changes of table %1 to the server</source>
        <translation>Não foi possível enviar ao servidor as alterações da tabela %1</translation>
    </message>
    <message>
        <source>Table %1, value</source>
        <translation>Tabela %1, valor</translation>
    </message>
    <message>
        <source>new row</source>
        <translation>nova linha</translation>
    </message>
    <message>
        <source>apply its changes</source>
        <translation>aplicar as suas alterações</translation>
    </message>
    <message>
        <source>hand its changes over</source>
        <translation>repassar as suas alterações</translation>
    </message>
    <message>
        <source>take changes over</source>
        <translation>receber alterações</translation>
    </message>
    <message>
        <source>Table %1: changes can only move to a buffer of the same table.</source>
        <translation>Tabela %1: as alterações só podem passar para um buffer da mesma tabela.</translation>
    </message>
    <message>
        <source>Table %1: the buffer taking changes over still holds changes of its own.</source>
        <translation>Tabela %1: o buffer que recebe as alterações ainda tem alterações próprias.</translation>
    </message>
    <message>
        <source>Could not mark a point to roll back to</source>
        <translation>Não foi possível marcar um ponto de retorno (savepoint)</translation>
    </message>
    <message>
        <source>another run is taking this row at this moment and it is left to it; nothing was updated</source>
        <translation>outra execução está recebendo este registro neste momento e ele fica com ela; nada foi alterado</translation>
    </message>
    <message>
        <source>Changes held for a later commit cannot go in a transaction of another kind; this is a program fault.</source>
        <translation>Alterações guardadas para uma confirmação posterior não podem ir numa transação de outro tipo; é uma falha do programa.</translation>
    </message>
    <message>
        <source>the row no longer waits on the server (another run has just taken it); nothing was updated</source>
        <translation>o registro já não espera no servidor (outra execução acabou de recebê-lo); nada foi alterado</translation>
    </message>
    <message>
        <source>no row on the server has this key (it was deleted or its key changed); nothing was updated</source>
        <translation>nenhuma linha do servidor tem esta chave (foi apagada ou a chave mudou); nada foi atualizado</translation>
    </message>
    <message>
        <source>the key matches %1 rows on the server; none was updated</source>
        <translation>a chave corresponde a %1 linhas no servidor; nenhuma foi atualizada</translation>
    </message>
    <message>
        <source>Could not start a server transaction</source>
        <translation>Não foi possível iniciar uma transação no servidor</translation>
    </message>
    <message>
        <source>Could not commit the changes on the server</source>
        <translation>Não foi possível confirmar as alterações no servidor</translation>
    </message>
    <message>
        <source>Could not roll back the changes on the server</source>
        <translation>Não foi possível desfazer as alterações no servidor</translation>
    </message>
    <message>
        <source>The server query is not open.</source>
        <translation>A consulta ao servidor não está aberta.</translation>
    </message>
    <message>
        <source>The server transaction has already ended.</source>
        <translation>A transação no servidor já terminou.</translation>
    </message>
</context>
<context>
    <name>localsql</name>
    <message>
        <source>The local SQL connection has no data folder; set the folder before connecting.</source>
        <translation>A conexão SQL local não tem pasta de dados; defina a pasta antes de conectar.</translation>
    </message>
    <message>
        <source>The data folder %1 does not exist or cannot be read; check the configured company folder.</source>
        <translation>A pasta de dados %1 não existe ou não pode ser lida; confira a pasta da empresa configurada.</translation>
    </message>
    <message>
        <source>The local SQL engine could not start: %1</source>
        <translation>O mecanismo de SQL local não pôde ser iniciado: %1</translation>
    </message>
    <message>
        <source>Local SQL: cast to sql_char could not be set up (%1).</source>
        <translation>SQL local: a conversão para sql_char não pôde ser preparada (%1).</translation>
    </message>
    <message>
        <source>Local SQL in %1: %2</source>
        <translation>SQL local em %1: %2</translation>
    </message>
    <message>
        <source>The local SQL text is empty; add a statement before opening.</source>
        <translation>O texto SQL local está vazio; inclua um comando antes de abrir.</translation>
    </message>
    <message>
        <source>Local SQL only reads the data folder; the statement would change data and was refused.</source>
        <translation>O SQL local só lê a pasta de dados; o comando alteraria dados e foi recusado.</translation>
    </message>
    <message>
        <source>Local SQL: the table %1 does not exist in the data folder %2 (no file %1.dbf).</source>
        <translation>SQL local: a tabela %1 não existe na pasta de dados %2 (não há o arquivo %1.dbf).</translation>
    </message>
    <message>
        <source>Local SQL only reads the data folder; the statement was refused (%1).</source>
        <translation>O SQL local só lê a pasta de dados; o comando foi recusado (%1).</translation>
    </message>
    <message>
        <source>Local SQL: %1.</source>
        <translation>SQL local: %1.</translation>
    </message>
    <message>
        <source>The local SQL connection is connected to %1; disconnect it before pointing it at %2.</source>
        <translation>A conexão SQL local está ligada a %1; desconecte-a antes de apontá-la para %2.</translation>
    </message>
    <message>
        <source>unexpected failure in the DBF table module</source>
        <translation>falha inesperada no módulo de tabelas DBF</translation>
    </message>
    <message>
        <source>no DBF file was taken up for the table %1</source>
        <translation>nenhum arquivo DBF foi carregado para a tabela %1</translation>
    </message>
    <message>
        <source>the fields of %1 cannot be a table: %2</source>
        <translation>os campos de %1 não podem formar uma tabela: %2</translation>
    </message>
    <message>
        <source>the table %1 changed its fields while it was in use</source>
        <translation>a tabela %1 mudou de campos enquanto estava em uso</translation>
    </message>
    <message>
        <source>Local SQL: the DBF table module could not be set up (%1).</source>
        <translation>SQL local: o módulo de tabelas DBF não pôde ser preparado (%1).</translation>
    </message>
    <message>
        <source>The SQL text has a quoted name that is never closed, starting at %1.</source>
        <translation>O texto SQL tem um nome entre aspas que nunca é fechado, a partir de %1.</translation>
    </message>
    <message>
        <source>The SQL text has a bracketed name that is never closed, starting at %1.</source>
        <translation>O texto SQL tem um nome entre colchetes que nunca é fechado, a partir de %1.</translation>
    </message>
    <message>
        <source>The SQL text has a blob literal that is never closed, starting at %1.</source>
        <translation>O texto SQL tem um literal binário (blob) que nunca é fechado, a partir de %1.</translation>
    </message>
    <message>
        <source>The SQL text uses a parameter at %1; local SQL takes its values as quoted texts, not as parameters.</source>
        <translation>O texto SQL usa um parâmetro em %1; o SQL local recebe os valores como textos entre aspas, não como parâmetros.</translation>
    </message>
    <message>
        <source>The SQL text has a text literal that is never closed, starting at %1.</source>
        <translation>O texto SQL tem um texto entre aspas que nunca é fechado, a partir de %1.</translation>
    </message>
    <message>
        <source>The SQL text holds more than one statement (after the &apos;;&apos; at %1); run one statement at a time.</source>
        <translation>O texto SQL contém mais de um comando (depois do &apos;;&apos; em %1); execute um comando de cada vez.</translation>
    </message>
    <message>
        <source>Local SQL: the function %1 could not be set up (%2).</source>
        <translation>SQL local: a função %1 não pôde ser preparada (%2).</translation>
    </message>
    <message>
        <source>The local SQL result is too large to keep (over 4 GB of text); narrow the query.</source>
        <translation>O resultado do SQL local é grande demais para ser guardado (mais de 4 GB de texto); restrinja a consulta.</translation>
    </message>
    <message>
        <source>The local SQL connection is not connected to a data folder; connect it before running: %1</source>
        <translation>A conexão SQL local não está ligada a uma pasta de dados; conecte-a antes de executar: %1</translation>
    </message>
    <message>
        <source>Local SQL: %1. (SQL: %2)</source>
        <translation>SQL local: %1. (SQL: %2)</translation>
    </message>
    <message>
        <source>Local SQL: there is no column %1 in the result of: %2</source>
        <translation>SQL local: não há coluna %1 no resultado de: %2</translation>
    </message>
    <message>
        <source>Local SQL: the column %1 was asked of a query that is not open: %2</source>
        <translation>SQL local: a coluna %1 foi pedida a uma consulta que não está aberta: %2</translation>
    </message>
    <message>
        <source>Local SQL: the result has no column %1; query: %2</source>
        <translation>SQL local: o resultado não tem a coluna %1; consulta: %2</translation>
    </message>
    <message>
        <source>Local SQL: the column %1 holds %2, which is not a whole number.</source>
        <translation>SQL local: a coluna %1 contém %2, que não é um número inteiro.</translation>
    </message>
    <message>
        <source>Local SQL: the column %1 holds &apos;%2&apos;, which is not a whole number.</source>
        <translation>SQL local: a coluna %1 contém &apos;%2&apos;, que não é um número inteiro.</translation>
    </message>
    <message>
        <source>Local SQL: the column %1 holds &apos;%2&apos;, which is not a date.</source>
        <translation>SQL local: a coluna %1 contém &apos;%2&apos;, que não é uma data.</translation>
    </message>
    <message>
        <source>The table file %1 is no longer in the data folder.</source>
        <translation>O arquivo da tabela %1 não está mais na pasta de dados.</translation>
    </message>
    <message>
        <source>The table %1 changed while it was being opened; try again.</source>
        <translation>A tabela %1 mudou enquanto era aberta; tente de novo.</translation>
    </message>
    <message>
        <source>The table %1 is shorter than its header.</source>
        <translation>A tabela %1 é menor que o próprio cabeçalho.</translation>
    </message>
</context>
<context>
    <name>xbase</name>
    <message>
        <source>Table %1: the new record was made for another table; this is a program fault</source>
        <translation>Tabela %1: o novo registro foi montado para outra tabela; é uma falha do programa</translation>
    </message>
    <message>
        <source>%1, node at offset %2</source>
        <translation>%1, nó na posição %2</translation>
    </message>
    <message>
        <source>Index %1 is damaged: %2. Rebuild the index in the accounting program (REINDEX).</source>
        <translation>O índice %1 está danificado: %2. Reconstrua o índice no programa de contabilidade (REINDEX).</translation>
    </message>
    <message>
        <source>The key and FOR expressions are too long for an index tag (at most 510 characters together).</source>
        <translation>As expressões de chave e FOR são longas demais para uma tag de índice (no máximo 510 caracteres juntas).</translation>
    </message>
    <message>
        <source>unknown node attributes %1</source>
        <translation>atributos de nó desconhecidos %1</translation>
    </message>
    <message>
        <source>its left sibling pointer is not a page</source>
        <translation>o ponteiro para o nó vizinho da esquerda não aponta para uma página</translation>
    </message>
    <message>
        <source>its right sibling pointer is not a page</source>
        <translation>o ponteiro para o nó vizinho da direita não aponta para uma página</translation>
    </message>
    <message>
        <source>an interior node with %1 entries</source>
        <translation>um nó interno com %1 entradas</translation>
    </message>
    <message>
        <source>entry %1 points to no page</source>
        <translation>a entrada %1 não aponta para nenhuma página</translation>
    </message>
    <message>
        <source>its entry layout (record/duplicate/trailing bits %1/%2/%3 in %4 bytes) is impossible</source>
        <translation>o formato das entradas (bits de registro/repetidos/finais %1/%2/%3 em %4 bytes) é impossível</translation>
    </message>
    <message>
        <source>its bit masks do not match its bit counts</source>
        <translation>as máscaras de bits não conferem com as contagens de bits</translation>
    </message>
    <message>
        <source>%1 entries do not fit in a page</source>
        <translation>%1 entradas não cabem numa página</translation>
    </message>
    <message>
        <source>entry %1 claims more bytes than the key has</source>
        <translation>a entrada %1 indica mais bytes do que a chave tem</translation>
    </message>
    <message>
        <source>its keys overlap its entry table</source>
        <translation>as chaves invadem a tabela de entradas</translation>
    </message>
    <message>
        <source>entry %1 has record number 0</source>
        <translation>a entrada %1 tem o número de registro 0</translation>
    </message>
    <message>
        <source>its free-space field says %1 but its entries leave %2</source>
        <translation>o campo de espaço livre diz %1, mas as entradas deixam %2</translation>
    </message>
    <message>
        <source>Index %1 is damaged: it points to %2, which is not a node page of the file (%3 bytes). Rebuild the index in the accounting program (REINDEX).</source>
        <translation>O índice %1 está danificado: aponta para %2, que não é uma página de nó do arquivo (%3 bytes). Reconstrua o índice no programa de contabilidade (REINDEX).</translation>
    </message>
    <message>
        <source>Index %1: the page at %2 could not be read whole.</source>
        <translation>Índice %1: a página em %2 não pôde ser lida por inteiro.</translation>
    </message>
    <message>
        <source>Index file %1 would grow beyond 2 GB; rebuild it in the accounting program (REINDEX) to reclaim its unused pages.</source>
        <translation>O arquivo de índice %1 passaria de 2 GB; reconstrua-o no programa de contabilidade (REINDEX) para recuperar as páginas sem uso.</translation>
    </message>
    <message>
        <source>An index tree is deeper than this program follows.</source>
        <translation>Uma árvore de índice é mais profunda do que este programa acompanha.</translation>
    </message>
    <message>
        <source>Index %1 is damaged: the node at %2 named as root is not marked as root. Rebuild the index in the accounting program (REINDEX).</source>
        <translation>O índice %1 está danificado: o nó em %2, indicado como raiz, não está marcado como raiz. Reconstrua o índice no programa de contabilidade (REINDEX).</translation>
    </message>
    <message>
        <source>Index %1 is damaged: its tree is deeper than %2 levels (a loop). Rebuild the index in the accounting program (REINDEX).</source>
        <translation>O índice %1 está danificado: a árvore tem mais de %2 níveis (um ciclo). Reconstrua o índice no programa de contabilidade (REINDEX).</translation>
    </message>
    <message>
        <source>Index %1 already holds the key %2 for record %3.</source>
        <translation>O índice %1 já tem a chave %2 para o registro %3.</translation>
    </message>
    <message>
        <source>Index %1: a key of %2 bytes cannot go into a tag whose keys have %3.</source>
        <translation>Índice %1: uma chave de %2 bytes não cabe numa tag cujas chaves têm %3.</translation>
    </message>
    <message>
        <source>Index %1 is damaged: its tree is deeper than %2 levels (a loop).</source>
        <translation>O índice %1 está danificado: a árvore tem mais de %2 níveis (um ciclo).</translation>
    </message>
    <message>
        <source>Index %1 is damaged: the node at %2 named as root is not marked as root.</source>
        <translation>O índice %1 está danificado: o nó em %2, indicado como raiz, não está marcado como raiz.</translation>
    </message>
    <message>
        <source>Index %1 is damaged: leaves and interior nodes are mixed on one level.</source>
        <translation>O índice %1 está danificado: folhas e nós internos estão misturados num mesmo nível.</translation>
    </message>
    <message>
        <source>Index %1: its new pages are not contiguous.</source>
        <translation>Índice %1: as páginas novas não são contíguas.</translation>
    </message>
    <message>
        <source>Index %1: a key does not fit in a leaf.</source>
        <translation>Índice %1: uma chave não cabe numa folha.</translation>
    </message>
    <message>
        <source>Index %1: a record number is too large.</source>
        <translation>Índice %1: um número de registro é grande demais.</translation>
    </message>
    <message>
        <source>Index %1: a node could not be split.</source>
        <translation>Índice %1: um nó não pôde ser dividido.</translation>
    </message>
    <message>
        <source>Index %1 is damaged: its leaves link back to %2.</source>
        <translation>O índice %1 está danificado: as folhas voltam a apontar para %2.</translation>
    </message>
    <message>
        <source>Index %1 is damaged: the leaf chain reaches the interior node at %2.</source>
        <translation>O índice %1 está danificado: a sequência de folhas chega ao nó interno em %2.</translation>
    </message>
    <message>
        <source>Index %1, node at %2: %3.</source>
        <translation>Índice %1, nó em %2: %3.</translation>
    </message>
    <message>
        <source>the tree is deeper than %1 levels</source>
        <translation>a árvore tem mais de %1 níveis</translation>
    </message>
    <message>
        <source>the page is used twice (by this tree or another one)</source>
        <translation>a página é usada duas vezes (por esta árvore ou por outra)</translation>
    </message>
    <message>
        <source>leaves and interior nodes are mixed on one level</source>
        <translation>folhas e nós internos estão misturados num mesmo nível</translation>
    </message>
    <message>
        <source>the root is not marked as root</source>
        <translation>a raiz não está marcada como raiz</translation>
    </message>
    <message>
        <source>a node below the root is marked as root</source>
        <translation>um nó abaixo da raiz está marcado como raiz</translation>
    </message>
    <message>
        <source>its left sibling pointer is %1, expected %2</source>
        <translation>o ponteiro para o vizinho da esquerda é %1; o esperado é %2</translation>
    </message>
    <message>
        <source>its right sibling pointer is %1, expected %2</source>
        <translation>o ponteiro para o vizinho da direita é %1; o esperado é %2</translation>
    </message>
    <message>
        <source>a node below the root has no entries</source>
        <translation>um nó abaixo da raiz não tem entradas</translation>
    </message>
    <message>
        <source>its entries overflow the page</source>
        <translation>as entradas ultrapassam a página</translation>
    </message>
    <message>
        <source>entry %1 / record %2 is out of order</source>
        <translation>a entrada %1 / registro %2 está fora de ordem</translation>
    </message>
    <message>
        <source>the key %1 appears for records %2 and %3 in a tag of distinct keys</source>
        <translation>a chave %1 aparece para os registros %2 e %3 numa tag de chaves distintas</translation>
    </message>
    <message>
        <source>its parent entry says its last key is %1 / record %2, but it is %3 / record %4</source>
        <translation>a entrada do nó pai diz que a última chave é %1 / registro %2, mas é %3 / registro %4</translation>
    </message>
    <message>
        <source>the character %1 of code page %2 does not exist in Windows-1252, the text of the server and of this program</source>
        <translation>o caractere %1 da página de código %2 não existe em Windows-1252, o texto do servidor e deste programa</translation>
    </message>
    <message>
        <source>the text has the character %1, which the table&apos;s code page %2 does not have</source>
        <translation>o texto tem o caractere %1, que a página de código %2 da tabela não tem</translation>
    </message>
    <message>
        <source>Table %1 is marked with code page %2, which this program does not read (it reads only Windows-1252, 850 and 437, and unmarked tables, taken as Windows-1252). Nothing was read or written; convert the table to one of those pages in the accounting program.</source>
        <translation>A tabela %1 está marcada com a página de código %2, que este programa não lê (lê apenas Windows-1252, 850 e 437, e tabelas sem marca, tomadas como Windows-1252). Nada foi lido nem gravado; converta a tabela para uma dessas páginas no programa de contabilidade.</translation>
    </message>
    <message>
        <source>The table %1 is damaged or is not a FoxPro table: %2. Restore it from a backup or repair it with the accounting program.</source>
        <translation>A tabela %1 está danificada ou não é uma tabela do FoxPro: %2. Restaure-a de uma cópia de segurança ou conserte-a no programa de contabilidade.</translation>
    </message>
    <message>
        <source>a character field of length 0</source>
        <translation>um campo caractere de tamanho 0</translation>
    </message>
    <message>
        <source>a numeric field of length %1</source>
        <translation>um campo numérico de tamanho %1</translation>
    </message>
    <message>
        <source>a numeric field of length %1 with %2 decimals</source>
        <translation>um campo numérico de tamanho %1 com %2 decimais</translation>
    </message>
    <message>
        <source>a date field of length %1</source>
        <translation>um campo de data de tamanho %1</translation>
    </message>
    <message>
        <source>a logical field of length %1</source>
        <translation>um campo lógico de tamanho %1</translation>
    </message>
    <message>
        <source>a memo field of length %1</source>
        <translation>um campo memo de tamanho %1</translation>
    </message>
    <message>
        <source>a field of type %1 and length %2</source>
        <translation>um campo do tipo %1 e tamanho %2</translation>
    </message>
    <message>
        <source>a field of type %1, which FoxPro 2.x tables do not have</source>
        <translation>um campo do tipo %1, que tabelas do FoxPro 2.x não têm</translation>
    </message>
    <message>
        <source>a varying field of length 0</source>
        <translation>um campo variável de tamanho 0</translation>
    </message>
    <message>
        <source>a _NullFlags field of length 0</source>
        <translation>um campo _NullFlags de tamanho 0</translation>
    </message>
    <message>
        <source>a field of type %1, which this program does not know</source>
        <translation>um campo do tipo %1, que este programa não conhece</translation>
    </message>
    <message>
        <source>field %1 is of type &apos;%2&apos;, which FoxPro reads in no table; the table was made by another xBase program and is only read here</source>
        <translation>o campo %1 é do tipo &apos;%2&apos;, que o FoxPro não lê em tabela nenhuma; a tabela foi feita por outro programa xBase e aqui só é lida</translation>
    </message>
    <message>
        <source>field %1 is of type &apos;%2&apos;, which FoxPro does not read in a FoxPro 2.x table; the table was made by another xBase program and is only read here</source>
        <translation>o campo %1 é do tipo &apos;%2&apos;, que o FoxPro não lê numa tabela FoxPro 2.x; a tabela foi feita por outro programa xBase e aqui só é lida</translation>
    </message>
    <message>
        <source>the file is shorter than a table header</source>
        <translation>o arquivo é menor que um cabeçalho de tabela</translation>
    </message>
    <message>
        <source>its version byte is %1 (expected 0x03, 0x83, 0xF5, 0x30, 0x31 or 0x32)</source>
        <translation>o byte de versão é %1 (esperado 0x03, 0x83, 0xF5, 0x30, 0x31 ou 0x32)</translation>
    </message>
    <message>
        <source>its header length %1 is too short</source>
        <translation>o tamanho do cabeçalho, %1, é pequeno demais</translation>
    </message>
    <message>
        <source>its header length %1 is longer than the file (%2 bytes)</source>
        <translation>o tamanho do cabeçalho, %1, é maior que o arquivo (%2 bytes)</translation>
    </message>
    <message>
        <source>the header could not be read whole</source>
        <translation>o cabeçalho não pôde ser lido por inteiro</translation>
    </message>
    <message>
        <source>its record length %1 is too short</source>
        <translation>o tamanho do registro, %1, é pequeno demais</translation>
    </message>
    <message>
        <source>field %1 has a name with unreadable characters</source>
        <translation>o campo %1 tem um nome com caracteres ilegíveis</translation>
    </message>
    <message>
        <source>field %1 has no name</source>
        <translation>o campo %1 não tem nome</translation>
    </message>
    <message>
        <source>field %1 is %2</source>
        <translation>o campo %1 é %2</translation>
    </message>
    <message>
        <source>it declares no fields</source>
        <translation>ela não declara nenhum campo</translation>
    </message>
    <message>
        <source>its header length %1 leaves no room for its %2 field descriptors</source>
        <translation>o tamanho do cabeçalho, %1, não deixa espaço para as descrições dos seus %2 campos</translation>
    </message>
    <message>
        <source>its record length is %1 but its fields add up to %2</source>
        <translation>o tamanho do registro é %1, mas os campos somam %2</translation>
    </message>
    <message>
        <source>it has two _NullFlags fields</source>
        <translation>ela tem dois campos _NullFlags</translation>
    </message>
    <message>
        <source>two fields are named %1</source>
        <translation>dois campos se chamam %1</translation>
    </message>
    <message>
        <source>%1 fields need a null bit but _NullFlags has %2</source>
        <translation>%1 campos precisam de um bit de nulo, mas o _NullFlags tem %2</translation>
    </message>
    <message>
        <source>it has memo fields but its version byte 0x03 says it has no memo file</source>
        <translation>ela tem campos memo, mas o byte de versão 0x03 diz que não tem arquivo memo</translation>
    </message>
    <message>
        <source>it is a Visual FoxPro 9 table with varying-length fields, which this program only reads</source>
        <translation>é uma tabela do Visual FoxPro 9 com campos de tamanho variável, que este programa apenas lê</translation>
    </message>
    <message>
        <source>it is a database container, which only Visual FoxPro may change</source>
        <translation>é um contêiner de banco de dados (DBC), que só o Visual FoxPro pode alterar</translation>
    </message>
    <message>
        <source>its table flags %1 hold bits this program does not know</source>
        <translation>os indicadores da tabela (%1) têm bits que este programa não conhece</translation>
    </message>
    <message>
        <source>its header is %1 bytes longer than its fields need</source>
        <translation>o cabeçalho tem %1 bytes a mais do que os campos precisam</translation>
    </message>
    <message>
        <source>text</source>
        <translation>texto</translation>
    </message>
    <message>
        <source>number</source>
        <translation>número</translation>
    </message>
    <message>
        <source>date</source>
        <translation>data</translation>
    </message>
    <message>
        <source>datetime</source>
        <translation>data e hora</translation>
    </message>
    <message>
        <source>logical</source>
        <translation>lógico</translation>
    </message>
    <message>
        <source>value</source>
        <translation>valor</translation>
    </message>
    <message>
        <source>Expression &quot;%1&quot;: %2.</source>
        <translation>Expressão &quot;%1&quot;: %2.</translation>
    </message>
    <message>
        <source>an argument of %1() is not a number</source>
        <translation>um argumento de %1() não é um número</translation>
    </message>
    <message>
        <source>%1 would be %2 characters long, more than the %3 a text can hold</source>
        <translation>%1 teria %2 caracteres, mais que os %3 que um texto comporta</translation>
    </message>
    <message>
        <source>the day number %1 is outside the calendar (years 1 to 9999)</source>
        <translation>o dia número %1 está fora do calendário (anos 1 a 9999)</translation>
    </message>
    <message>
        <source>the time of day %1 ms is outside one day</source>
        <translation>a hora do dia %1 ms está fora das 24 horas de um dia</translation>
    </message>
    <message>
        <source>the number of days is not a number</source>
        <translation>o número de dias não é um número</translation>
    </message>
    <message>
        <source>days cannot be added to or taken from an empty date</source>
        <translation>não é possível somar dias a uma data vazia nem subtraí-los dela</translation>
    </message>
    <message>
        <source>the date arithmetic leaves the calendar (years 1 to 9999)</source>
        <translation>a conta com datas sai do calendário (anos 1 a 9999)</translation>
    </message>
    <message>
        <source>Expression &quot;%1&quot;: %2 of the character %3 is not known to match the accounting program&apos;s, so the key cannot be computed. Change the text or rebuild the index in the accounting program.</source>
        <translation>Expressão &quot;%1&quot;: %2 do caractere %3 não é certamente o mesmo do programa de contabilidade; a chave não pode ser calculada. Mude o texto ou reconstrua o índice no programa de contabilidade.</translation>
    </message>
    <message>
        <source>a &apos;.&apos; that is not part of .T., .F., .NULL., .AND., .OR., .NOT. or a number</source>
        <translation>um &apos;.&apos; que não faz parte de .T., .F., .NULL., .AND., .OR., .NOT. nem de um número</translation>
    </message>
    <message>
        <source>a text that is not closed</source>
        <translation>um texto que não é fechado</translation>
    </message>
    <message>
        <source>a date that is not closed</source>
        <translation>uma data que não é fechada</translation>
    </message>
    <message>
        <source>Expression &quot;%1&quot;: %2 at position %3.</source>
        <translation>Expressão &quot;%1&quot;: %2 na posição %3.</translation>
    </message>
    <message>
        <source>the character &apos;%1&apos;</source>
        <translation>o caractere &apos;%1&apos;</translation>
    </message>
    <message>
        <source>the expression is empty</source>
        <translation>a expressão está vazia</translation>
    </message>
    <message>
        <source>unexpected %1</source>
        <translation>%1 inesperado</translation>
    </message>
    <message>
        <source>expected %1, found %2</source>
        <translation>esperava-se %1, mas há %2</translation>
    </message>
    <message>
        <source>the end of the expression</source>
        <translation>o fim da expressão</translation>
    </message>
    <message>
        <source>the number %1</source>
        <translation>o número %1</translation>
    </message>
    <message>
        <source>the text &apos;%1&apos;</source>
        <translation>o texto &apos;%1&apos;</translation>
    </message>
    <message>
        <source>a constant text of unbounded width, wider than the %1 bytes an index key can hold</source>
        <translation>um texto constante de tamanho ilimitado, maior que os %1 bytes que uma chave de índice comporta</translation>
    </message>
    <message>
        <source>a constant text of %1 characters, wider than the %2 bytes an index key can hold</source>
        <translation>um texto constante de %1 caracteres, maior que os %2 bytes que uma chave de índice comporta</translation>
    </message>
    <message>
        <source>no record</source>
        <translation>nenhum registro</translation>
    </message>
    <message>
        <source>%1 needs logical values on both sides</source>
        <translation>%1 precisa de valores lógicos dos dois lados</translation>
    </message>
    <message>
        <source>NOT needs a logical value</source>
        <translation>NOT precisa de um valor lógico</translation>
    </message>
    <message>
        <source>cannot compare a %1 with a %2</source>
        <translation>não é possível comparar um valor do tipo %1 com um do tipo %2</translation>
    </message>
    <message>
        <source>comparing with an empty text &apos;&apos; matches every record under FoxPro&apos;s rules; compare with &apos; &apos; for a blank value, or use EMPTY()</source>
        <translation>comparar com um texto vazio &apos;&apos; seleciona todos os registros pelas regras do FoxPro; compare com &apos; &apos; para um valor em branco, ou use EMPTY()</translation>
    </message>
    <message>
        <source>the joined text</source>
        <translation>o texto juntado</translation>
    </message>
    <message>
        <source>cannot add a %1 to a %2</source>
        <translation>não é possível somar um valor do tipo %1 a um do tipo %2</translation>
    </message>
    <message>
        <source>cannot subtract a %1 from a %2</source>
        <translation>não é possível subtrair um valor do tipo %1 de um do tipo %2</translation>
    </message>
    <message>
        <source>arithmetic needs numbers on both sides</source>
        <translation>a conta precisa de números dos dois lados</translation>
    </message>
    <message>
        <source>division by zero</source>
        <translation>divisão por zero</translation>
    </message>
    <message>
        <source>a sign needs a number</source>
        <translation>um sinal precisa de um número</translation>
    </message>
    <message>
        <source>&apos;)&apos;</source>
        <translation>&apos;)&apos;</translation>
    </message>
    <message>
        <source>&apos;%1&apos; names another table (work area); only this table&apos;s fields can be used</source>
        <translation>&apos;%1&apos; indica outra tabela (área de trabalho); só os campos desta tabela podem ser usados</translation>
    </message>
    <message>
        <source>expected a value, found %1</source>
        <translation>esperava-se um valor, mas há %1</translation>
    </message>
    <message>
        <source>only the strict date form {^yyyy-mm-dd} is supported (other forms depend on SET DATE)</source>
        <translation>só a forma estrita de data {^aaaa-mm-dd} é aceita (as outras formas dependem do SET DATE)</translation>
    </message>
    <message>
        <source>the date {%1} is not a valid {^yyyy-mm-dd} date</source>
        <translation>a data {%1} não é uma data {^aaaa-mm-dd} válida</translation>
    </message>
    <message>
        <source>the datetime {%1} is not a valid {^yyyy-mm-dd hh:mm:ss} value</source>
        <translation>a data e hora {%1} não é um valor {^aaaa-mm-dd hh:mm:ss} válido</translation>
    </message>
    <message>
        <source>there is no field named &apos;%1&apos;</source>
        <translation>não há campo chamado &apos;%1&apos;</translation>
    </message>
    <message>
        <source>the field &apos;%1&apos; of type %2 cannot be used in an expression</source>
        <translation>o campo &apos;%1&apos; do tipo %2 não pode ser usado numa expressão</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is an ambiguous function name</source>
        <translation>&apos;%1&apos; é um nome de função ambíguo</translation>
    </message>
    <message>
        <source>the function %1() is not supported</source>
        <translation>a função %1() não é aceita</translation>
    </message>
    <message>
        <source>&apos;)&apos; or &apos;,&apos;</source>
        <translation>&apos;)&apos; ou &apos;,&apos;</translation>
    </message>
    <message>
        <source>%1() takes 1 argument, not %2</source>
        <translation>%1() recebe 1 argumento, não %2</translation>
    </message>
    <message>
        <source>%1() takes %2 arguments, not %3</source>
        <translation>%1() recebe %2 argumentos, não %3</translation>
    </message>
    <message>
        <source>%1() takes %2 to %3 arguments, not %4</source>
        <translation>%1() recebe de %2 a %3 argumentos, não %4</translation>
    </message>
    <message>
        <source>argument %1 of %2() must be %3, not a %4</source>
        <translation>o argumento %1 de %2() deve ser %3, não um valor do tipo %4</translation>
    </message>
    <message>
        <source>a text</source>
        <translation>um texto</translation>
    </message>
    <message>
        <source>a number</source>
        <translation>um número</translation>
    </message>
    <message>
        <source>the padded text</source>
        <translation>o texto preenchido</translation>
    </message>
    <message>
        <source>a date</source>
        <translation>uma data</translation>
    </message>
    <message>
        <source>DTOC() is supported only as DTOC(date, 1); other forms depend on SET DATE</source>
        <translation>DTOC() só é aceita como DTOC(data, 1); as outras formas dependem do SET DATE</translation>
    </message>
    <message>
        <source>a datetime</source>
        <translation>uma data e hora</translation>
    </message>
    <message>
        <source>TTOC() is supported only as TTOC(datetime, 1); other forms depend on SET DATE and SET HOURS</source>
        <translation>TTOC() só é aceita como TTOC(data e hora, 1); as outras formas dependem do SET DATE e do SET HOURS</translation>
    </message>
    <message>
        <source>CHR() of %1 is outside 0 to 255</source>
        <translation>CHR() de %1 está fora de 0 a 255</translation>
    </message>
    <message>
        <source>BINTOC() is supported with a size of 1, 2 or 4 only</source>
        <translation>BINTOC() só é aceita com tamanho 1, 2 ou 4</translation>
    </message>
    <message>
        <source>%1 does not fit BINTOC() of size %2</source>
        <translation>%1 não cabe em BINTOC() de tamanho %2</translation>
    </message>
    <message>
        <source>the two results of IIF() must have the same type</source>
        <translation>os dois resultados de IIF() precisam ser do mesmo tipo</translation>
    </message>
    <message>
        <source>the two arguments of NVL() must have the same type</source>
        <translation>os dois argumentos de NVL() precisam ser do mesmo tipo</translation>
    </message>
    <message>
        <source>the arguments of %1() must have the same type</source>
        <translation>os argumentos de %1() precisam ser do mesmo tipo</translation>
    </message>
    <message>
        <source>Expression &quot;%1&quot; gives a %2, but a condition must be logical (true or false).</source>
        <translation>A expressão &quot;%1&quot; dá um valor do tipo %2, mas uma condição precisa ser lógica (verdadeira ou falsa).</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a date (write it as dd/MM/yyyy)</source>
        <translation>&apos;%1&apos; não é uma data (escreva-a como dd/MM/aaaa)</translation>
    </message>
    <message>
        <source>&apos;%1&apos; has a time of day, which a date field cannot hold</source>
        <translation>&apos;%1&apos; tem hora do dia, que um campo de data não guarda</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a date and time (write it as dd/MM/yyyy hh:mm:ss)</source>
        <translation>&apos;%1&apos; não é uma data e hora (escreva-a como dd/MM/aaaa hh:mm:ss)</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a number</source>
        <translation>&apos;%1&apos; não é um número</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a number (use a point before the decimals)</source>
        <translation>&apos;%1&apos; não é um número (use ponto antes das casas decimais)</translation>
    </message>
    <message>
        <source>Unable to read the size of %1: %2</source>
        <translation>Não foi possível ler o tamanho de %1: %2</translation>
    </message>
    <message>
        <source>Unable to read %1 at offset %2: %3</source>
        <translation>Não foi possível ler %1 na posição %2: %3</translation>
    </message>
    <message>
        <source>Unable to write to %1: the file was opened for reading only</source>
        <translation>Não foi possível gravar em %1: o arquivo foi aberto só para leitura</translation>
    </message>
    <message>
        <source>Unable to write to %1 at offset %2: %3</source>
        <translation>Não foi possível gravar em %1 na posição %2: %3</translation>
    </message>
    <message>
        <source>Unable to shorten %1: %2</source>
        <translation>Não foi possível encurtar %1: %2</translation>
    </message>
    <message>
        <source>Unable to write %1 to disk: %2</source>
        <translation>Não foi possível gravar %1 no disco: %2</translation>
    </message>
    <message>
        <source>Unable to lock %1 for writing: the file was opened for reading only</source>
        <translation>Não foi possível bloquear %1 para gravação: o arquivo foi aberto só para leitura</translation>
    </message>
    <message>
        <source>Unable to release a lock on %1 at offset %2: %3</source>
        <translation>Não foi possível liberar um bloqueio em %1 na posição %2: %3</translation>
    </message>
    <message>
        <source>Unable to lock %1 at offset %2: %3</source>
        <translation>Não foi possível bloquear %1 na posição %2: %3</translation>
    </message>
    <message>
        <source>(check the folder and the file name)</source>
        <translation>(confira a pasta e o nome do arquivo)</translation>
    </message>
    <message>
        <source>(check the file&apos;s permissions)</source>
        <translation>(confira as permissões do arquivo)</translation>
    </message>
    <message>
        <source>Unable to create %1: %2%3</source>
        <translation>Não foi possível criar %1: %2%3</translation>
    </message>
    <message>
        <source>Unable to open %1: %2%3</source>
        <translation>Não foi possível abrir %1: %2%3</translation>
    </message>
    <message>
        <source>Unable to read the size of %1</source>
        <translation>Não foi possível ler o tamanho de %1</translation>
    </message>
    <message>
        <source>Unable to read %1</source>
        <translation>Não foi possível ler %1</translation>
    </message>
    <message>
        <source>Unable to write to %1</source>
        <translation>Não foi possível gravar em %1</translation>
    </message>
    <message>
        <source>Unable to shorten %1</source>
        <translation>Não foi possível encurtar %1</translation>
    </message>
    <message>
        <source>Unable to write %1 to disk</source>
        <translation>Não foi possível gravar %1 no disco</translation>
    </message>
    <message>
        <source>Unable to lock %1</source>
        <translation>Não foi possível bloquear %1</translation>
    </message>
    <message>
        <source>Unable to open %1</source>
        <translation>Não foi possível abrir %1</translation>
    </message>
    <message>
        <source>The data folder %1 does not exist or cannot be read; check the configured folder</source>
        <translation>A pasta de dados %1 não existe ou não pode ser lida; confira a pasta configurada</translation>
    </message>
    <message>
        <source>Two files in %1 are named %2 and %3; keep only one of them</source>
        <translation>Há dois arquivos em %1 com os nomes %2 e %3; deixe só um deles</translation>
    </message>
    <message>
        <source>Unable to list the folder %1: %2</source>
        <translation>Não foi possível listar a pasta %1: %2</translation>
    </message>
    <message>
        <source>Unable to open %1: no such file</source>
        <translation>Não foi possível abrir %1: o arquivo não existe</translation>
    </message>
    <message>
        <source>No file named %1 in the memory folder</source>
        <translation>Não há arquivo chamado %1 na pasta em memória</translation>
    </message>
    <message>
        <source>%1, tag directory</source>
        <translation>%1, diretório de tags</translation>
    </message>
    <message>
        <source>Index file %1 is being updated by another program (its index lock is held). Try again when that program has finished.</source>
        <translation>O arquivo de índice %1 está sendo atualizado por outro programa (o bloqueio do índice está em uso). Tente de novo quando esse programa terminar.</translation>
    </message>
    <message>
        <source>Index file %1 is too short (%2 bytes) to be a compound index file.</source>
        <translation>O arquivo de índice %1 é pequeno demais (%2 bytes) para ser um arquivo de índice composto.</translation>
    </message>
    <message>
        <source>Index file %1: its header could not be read.</source>
        <translation>Arquivo de índice %1: o cabeçalho não pôde ser lido.</translation>
    </message>
    <message>
        <source>Index file %1 is not a compound index file (.cdx) of the kind FoxPro writes (header options %2, key length %3).</source>
        <translation>O arquivo de índice %1 não é um índice composto (.cdx) do tipo que o FoxPro grava (opções do cabeçalho %2, tamanho da chave %3).</translation>
    </message>
    <message>
        <source>Index file %1 was written by another xBase program in a form FoxPro does not read (signature %2, pages of %3 bytes). Rebuild it in the accounting program (REINDEX).</source>
        <translation>O arquivo de índice %1 foi gravado por outro programa xBase numa forma que o FoxPro não lê (assinatura %2, páginas de %3 bytes). Reconstrua-o no programa de contabilidade (REINDEX).</translation>
    </message>
    <message>
        <source>Index file %1 was written by another xBase program in a form FoxPro does not read (signature %2). Rebuild it in the accounting program (REINDEX).</source>
        <translation>O arquivo de índice %1 foi gravado por outro programa xBase numa forma que o FoxPro não lê (assinatura %2). Reconstrua-o no programa de contabilidade (REINDEX).</translation>
    </message>
    <message>
        <source>its length (%1 bytes) is not a whole number of pages; a write was cut short</source>
        <translation>o tamanho (%1 bytes) não é um número inteiro de páginas; uma gravação foi interrompida</translation>
    </message>
    <message>
        <source>Index file %1: its tag directory is damaged.</source>
        <translation>Arquivo de índice %1: o diretório de tags está danificado.</translation>
    </message>
    <message>
        <source>The tag directory cannot be read.</source>
        <translation>O diretório de tags não pode ser lido.</translation>
    </message>
    <message>
        <source>The tag directory cannot be read; rebuild the index in the accounting program (REINDEX).</source>
        <translation>O diretório de tags não pode ser lido; reconstrua o índice no programa de contabilidade (REINDEX).</translation>
    </message>
    <message>
        <source>its tag directory holds %1, which is not a tag name</source>
        <translation>o diretório de tags contém %1, que não é um nome de tag</translation>
    </message>
    <message>
        <source>its header at %1 overlaps another page in use</source>
        <translation>o cabeçalho em %1 invade outra página em uso</translation>
    </message>
    <message>
        <source>the directory points to %1, which is not a tag header in the file</source>
        <translation>o diretório aponta para %1, que não é um cabeçalho de tag no arquivo</translation>
    </message>
    <message>
        <source>its header could not be read</source>
        <translation>o cabeçalho não pôde ser lido</translation>
    </message>
    <message>
        <source>its key length %1 is impossible</source>
        <translation>o tamanho de chave %1 é impossível</translation>
    </message>
    <message>
        <source>its root pointer %1 is not a page of the file</source>
        <translation>o ponteiro da raiz %1 não é uma página do arquivo</translation>
    </message>
    <message>
        <source>its header options %1 are not those of a tag</source>
        <translation>as opções do cabeçalho (%1) não são as de uma tag</translation>
    </message>
    <message>
        <source>its header signature %1 is unknown</source>
        <translation>a assinatura do cabeçalho (%1) é desconhecida</translation>
    </message>
    <message>
        <source>its header options %1 include a kind of index this program does not know</source>
        <translation>as opções do cabeçalho (%1) incluem um tipo de índice que este programa não conhece</translation>
    </message>
    <message>
        <source>it uses the collation &apos;%1&apos;; only MACHINE keys can be kept current</source>
        <translation>ela usa a ordenação &apos;%1&apos;; só chaves MACHINE podem ser mantidas atualizadas</translation>
    </message>
    <message>
        <source>it is marked both UNIQUE and CANDIDATE</source>
        <translation>ela está marcada como UNIQUE e CANDIDATE ao mesmo tempo</translation>
    </message>
    <message>
        <source>it is marked as filtered but has no FOR expression</source>
        <translation>ela está marcada como filtrada, mas não tem expressão FOR</translation>
    </message>
    <message>
        <source>it has a FOR expression but is not marked as filtered</source>
        <translation>ela tem expressão FOR, mas não está marcada como filtrada</translation>
    </message>
    <message>
        <source>the width of its key expression cannot be known</source>
        <translation>o tamanho da expressão da chave não pode ser conhecido</translation>
    </message>
    <message>
        <source>its header gives keys of %1 bytes, but its expression makes keys of %2 bytes</source>
        <translation>o cabeçalho indica chaves de %1 bytes, mas a expressão gera chaves de %2 bytes</translation>
    </message>
    <message>
        <source>its keys are too long for the tree</source>
        <translation>as chaves são longas demais para a árvore</translation>
    </message>
    <message>
        <source>its keys are datetimes, whose rounding is not certain to match the accounting program&apos;s</source>
        <translation>as chaves são datas e horas, cujo arredondamento pode não ser igual ao do programa de contabilidade</translation>
    </message>
    <message>
        <source>Index file %1 has no tag named %2.</source>
        <translation>O arquivo de índice %1 não tem tag chamada %2.</translation>
    </message>
    <message>
        <source>Index %1: keys cannot be computed: %2.</source>
        <translation>Índice %1: as chaves não podem ser calculadas: %2.</translation>
    </message>
    <message>
        <source>Index %1, record %2: %3</source>
        <translation>Índice %1, registro %2: %3</translation>
    </message>
    <message>
        <source>Index file %1 was left part-way through an update by a failed write. Nothing more is written to it; check it with &apos;zelvo-xbase check&apos; and rebuild it (REINDEX) before changing the table again.</source>
        <translation>O arquivo de índice %1 ficou no meio de uma atualização por causa de uma gravação que falhou. Nada mais é gravado nele; verifique-o com &apos;zelvo-xbase check&apos; e reconstrua-o (REINDEX) antes de alterar a tabela de novo.</translation>
    </message>
    <message>
        <source>Index file %1 cannot be kept current: %2. Nothing was written; rebuild it in the accounting program (REINDEX).</source>
        <translation>O arquivo de índice %1 não pode ser mantido atualizado: %2. Nada foi gravado; reconstrua-o no programa de contabilidade (REINDEX).</translation>
    </message>
    <message>
        <source>Index file %1, tag %2 cannot be kept current: %3. Nothing was written to the table.</source>
        <translation>O arquivo de índice %1, tag %2, não pode ser mantido atualizado: %3. Nada foi gravado na tabela.</translation>
    </message>
    <message>
        <source>Index file %1, tag %2, is out of date with the table: %3. Another program wrote to the table without keeping the index. Nothing was written; reindex the table (REINDEX in the accounting program, or zelvo-xbase reindex) and try again.</source>
        <translation>O arquivo de índice %1, tag %2, está desatualizado em relação à tabela: %3. Outro programa gravou na tabela sem manter o índice. Nada foi gravado; reindexe a tabela (REINDEX no programa de contabilidade, ou zelvo-xbase reindex) e tente de novo.</translation>
    </message>
    <message>
        <source>it has %1 entries for %2 records it should index</source>
        <translation>tem %1 entradas para %2 registros que deveria indexar</translation>
    </message>
    <message>
        <source>record %1 does not have its key %2</source>
        <translation>o registro %1 não tem a sua chave %2</translation>
    </message>
    <message>
        <source>Index file %1: no update is open (an earlier error ended it).</source>
        <translation>Arquivo de índice %1: nenhuma atualização está aberta (um erro anterior a encerrou).</translation>
    </message>
    <message>
        <source>Index %1 is UNIQUE, and record %2 gives up its key; without the table&apos;s records the key cannot be passed on to another record that has it. Nothing was written.</source>
        <translation>O índice %1 é UNIQUE e o registro %2 deixa a sua chave; sem os registros da tabela, a chave não pode passar a outro registro que a tenha. Nada foi gravado.</translation>
    </message>
    <message>
        <source>Index %1: record %2 would repeat the key %3 that record %4 already has, and this key must be unique. Nothing was written.</source>
        <translation>Índice %1: o registro %2 repetiria a chave %3 que o registro %4 já tem, e essa chave não pode se repetir. Nada foi gravado.</translation>
    </message>
    <message>
        <source>Index %1 already has an entry for record %2; a record can be appended only once.</source>
        <translation>O índice %1 já tem uma entrada para o registro %2; um registro só pode ser incluído uma vez.</translation>
    </message>
    <message>
        <source>Index file %1: a change must keep the record number (%2 became %3).</source>
        <translation>Arquivo de índice %1: uma alteração precisa manter o número do registro (%2 virou %3).</translation>
    </message>
    <message>
        <source>Index %1 has no entry %2 for record %3: the index is out of step with the table. Rebuild it (REINDEX) before changing this record. Nothing was written.</source>
        <translation>O índice %1 não tem a entrada %2 do registro %3: o índice está desatualizado em relação à tabela. Reconstrua-o (REINDEX) antes de alterar este registro. Nada foi gravado.</translation>
    </message>
    <message>
        <source>Index %1 already has the key %2 for record %3 before the change: the index is out of step with the table. Rebuild it (REINDEX). Nothing was written.</source>
        <translation>O índice %1 já tem a chave %2 do registro %3 antes da alteração: o índice está desatualizado em relação à tabela. Reconstrua-o (REINDEX). Nada foi gravado.</translation>
    </message>
    <message>
        <source>Index %1 lost the entry of record %2 while it was being changed.</source>
        <translation>O índice %1 perdeu a entrada do registro %2 enquanto ela era alterada.</translation>
    </message>
    <message>
        <source>Index %1: record %2 was visited twice.</source>
        <translation>Índice %1: o registro %2 foi visitado duas vezes.</translation>
    </message>
    <message>
        <source>Index %1: records %2 and %3 have the same key %4, which must be unique. Nothing was written.</source>
        <translation>Índice %1: os registros %2 e %3 têm a mesma chave %4, que não pode se repetir. Nada foi gravado.</translation>
    </message>
    <message>
        <source>Index %1 cannot be rebuilt: %2. Nothing was written.</source>
        <translation>O índice %1 não pode ser reconstruído: %2. Nada foi gravado.</translation>
    </message>
    <message>
        <source>Index file %1 cannot be changed: %2.</source>
        <translation>O arquivo de índice %1 não pode ser alterado: %2.</translation>
    </message>
    <message>
        <source>Index file %1 already exists; it is not created again.</source>
        <translation>O arquivo de índice %1 já existe; ele não é criado de novo.</translation>
    </message>
    <message>
        <source>Index file %1 cannot be checked while an update of it is open; commit the update first.</source>
        <translation>O arquivo de índice %1 não pode ser verificado enquanto uma atualização dele está aberta; conclua a atualização primeiro.</translation>
    </message>
    <message>
        <source>Index file %1: %2.</source>
        <translation>Arquivo de índice %1: %2.</translation>
    </message>
    <message>
        <source>Index file %1: its free-page list starts at %2, which is not a page of the file.</source>
        <translation>Arquivo de índice %1: a lista de páginas livres começa em %2, que não é uma página do arquivo.</translation>
    </message>
    <message>
        <source>Index %1: its header overlaps another page in use.</source>
        <translation>Índice %1: o cabeçalho invade outra página em uso.</translation>
    </message>
    <message>
        <source>Index %1: %2.</source>
        <translation>Índice %1: %2.</translation>
    </message>
    <message>
        <source>Index %1: an entry %2 points to record %3, which the table does not have (it has %4).</source>
        <translation>Índice %1: uma entrada %2 aponta para o registro %3, que a tabela não tem (ela tem %4).</translation>
    </message>
    <message>
        <source>Index %1: record %2 has more than one entry.</source>
        <translation>Índice %1: o registro %2 tem mais de uma entrada.</translation>
    </message>
    <message>
        <source>Index %1: record %2 is indexed under %3, which is not its key.</source>
        <translation>Índice %1: o registro %2 está indexado por %3, que não é a sua chave.</translation>
    </message>
    <message>
        <source>Index %1: no entry for the key %2 of record %3.</source>
        <translation>Índice %1: não há entrada para a chave %2 do registro %3.</translation>
    </message>
    <message>
        <source>Index %1: record %2 is indexed under %3, which is not its key (or its FOR condition leaves it out).</source>
        <translation>Índice %1: o registro %2 está indexado por %3, que não é a sua chave (ou a condição FOR o deixa de fora).</translation>
    </message>
    <message>
        <source>Index %1: record %2 has no entry for its key %3.</source>
        <translation>Índice %1: o registro %2 não tem entrada para a sua chave %3.</translation>
    </message>
    <message>
        <source>Index %1: and %2 more faults.</source>
        <translation>Índice %1: e mais %2 falhas.</translation>
    </message>
    <message>
        <source>Index file %1: its free-page list starts at %2, a page the index still uses.</source>
        <translation>Arquivo de índice %1: a lista de páginas livres começa em %2, uma página que o índice ainda usa.</translation>
    </message>
    <message>
        <source>Index file %1 cannot be given a new tag while an update of it is open; commit the update first.</source>
        <translation>O arquivo de índice %1 não pode receber uma tag nova enquanto uma atualização dele está aberta; conclua a atualização primeiro.</translation>
    </message>
    <message>
        <source>&apos;%1&apos; cannot name a tag: use 1 to 10 letters, digits or _, starting with a letter.</source>
        <translation>&apos;%1&apos; não serve como nome de tag: use de 1 a 10 letras, dígitos ou _, começando por uma letra.</translation>
    </message>
    <message>
        <source>Tag %1 cannot be both UNIQUE and CANDIDATE.</source>
        <translation>A tag %1 não pode ser UNIQUE e CANDIDATE ao mesmo tempo.</translation>
    </message>
    <message>
        <source>Tag %1 cannot be built on an expression holding a NUL byte (character 0): the index file would store it cut short there. Nothing was written.</source>
        <translation>A tag %1 não pode ser criada sobre uma expressão com um byte nulo (caractere 0): o arquivo de índice a guardaria cortada nesse ponto. Nada foi gravado.</translation>
    </message>
    <message>
        <source>Expression &quot;%1&quot; gives datetime keys, whose rounding is not certain to match the accounting program&apos;s; index TTOC(field, 1) instead.</source>
        <translation>A expressão &quot;%1&quot; gera chaves de data e hora, cujo arredondamento pode não ser igual ao do programa de contabilidade; indexe por TTOC(campo, 1).</translation>
    </message>
    <message>
        <source>Expression &quot;%1&quot; has no fixed width; index keys need one (use PADR(..., n) or LEFT(..., n)).</source>
        <translation>A expressão &quot;%1&quot; não tem tamanho fixo; chaves de índice precisam de um (use PADR(..., n) ou LEFT(..., n)).</translation>
    </message>
    <message>
        <source>Expression &quot;%1&quot; makes keys of %2 bytes; an index key holds at most %3.</source>
        <translation>A expressão &quot;%1&quot; gera chaves de %2 bytes; uma chave de índice comporta no máximo %3.</translation>
    </message>
    <message>
        <source>Index file %1 cannot be rebuilt while an update of it is open; commit the update first.</source>
        <translation>O arquivo de índice %1 não pode ser reconstruído enquanto uma atualização dele está aberta; conclua a atualização primeiro.</translation>
    </message>
    <message>
        <source>Index %1 cannot be rebuilt: %2.</source>
        <translation>O índice %1 não pode ser reconstruído: %2.</translation>
    </message>
    <message>
        <source>Index %1 cannot be rebuilt: its keys are datetimes, whose rounding is not certain to match the accounting program&apos;s.</source>
        <translation>O índice %1 não pode ser reconstruído: as chaves são datas e horas, cujo arredondamento pode não ser igual ao do programa de contabilidade.</translation>
    </message>
    <message>
        <source>Index %1 cannot be read: %2.</source>
        <translation>O índice %1 não pode ser lido: %2.</translation>
    </message>
    <message>
        <source>Table %1 is being added to by another program (its header is locked). Try again when it has finished.</source>
        <translation>Outro programa está incluindo registros na tabela %1 (o cabeçalho está bloqueado). Tente de novo quando ele terminar.</translation>
    </message>
    <message>
        <source>Table %1 has no structural index and no index file was named: there is nothing to check.</source>
        <translation>A tabela %1 não tem índice estrutural e nenhum arquivo de índice foi indicado: não há nada para verificar.</translation>
    </message>
    <message>
        <source>Index file %1 does not exist.</source>
        <translation>O arquivo de índice %1 não existe.</translation>
    </message>
    <message>
        <source>Table %1 cannot be indexed by this program: %2.</source>
        <translation>A tabela %1 não pode ser indexada por este programa: %2.</translation>
    </message>
    <message>
        <source>Table %1 has no structural index and no index file was named: there is nothing to rebuild.</source>
        <translation>A tabela %1 não tem índice estrutural e nenhum arquivo de índice foi indicado: não há nada para reconstruir.</translation>
    </message>
    <message>
        <source>An index key needs %1 but the expression gave a %2.</source>
        <translation>Uma chave de índice precisa de %1, mas a expressão deu um valor do tipo %2.</translation>
    </message>
    <message>
        <source>An index key cannot hold a number that is not finite.</source>
        <translation>Uma chave de índice não pode guardar um número que não é finito.</translation>
    </message>
    <message>
        <source>a number or a date</source>
        <translation>um número ou uma data</translation>
    </message>
    <message>
        <source>a whole number</source>
        <translation>um número inteiro</translation>
    </message>
    <message>
        <source>An integer index key cannot hold %1.</source>
        <translation>Uma chave de índice inteira não pode guardar %1.</translation>
    </message>
    <message>
        <source>a currency amount</source>
        <translation>um valor monetário</translation>
    </message>
    <message>
        <source>A currency index key cannot hold %1.</source>
        <translation>Uma chave de índice monetária não pode guardar %1.</translation>
    </message>
    <message>
        <source>a logical value</source>
        <translation>um valor lógico</translation>
    </message>
    <message>
        <source>The key is NULL, but the tag keeps no NULL keys.</source>
        <translation>A chave é NULL, mas a tag não guarda chaves NULL.</translation>
    </message>
    <message>
        <source>The key has %1 bytes but the tag holds %2.</source>
        <translation>A chave tem %1 bytes, mas a tag comporta %2.</translation>
    </message>
    <message>
        <source>The memo file %1 of table %2 is shorter than its header; restore it from a backup.</source>
        <translation>O arquivo memo %1 da tabela %2 é menor que o próprio cabeçalho; restaure-o de uma cópia de segurança.</translation>
    </message>
    <message>
        <source>The memo file %1 of table %2 is damaged: block %3 %4. Restore it from a backup.</source>
        <translation>O arquivo memo %1 da tabela %2 está danificado: o bloco %3 %4. Restaure-o de uma cópia de segurança.</translation>
    </message>
    <message>
        <source>cannot be found (the block size is 0)</source>
        <translation>não pode ser encontrado (o tamanho do bloco é 0)</translation>
    </message>
    <message>
        <source>lies inside the file header</source>
        <translation>fica dentro do cabeçalho do arquivo</translation>
    </message>
    <message>
        <source>lies past the end of the file</source>
        <translation>fica além do fim do arquivo</translation>
    </message>
    <message>
        <source>claims %1 bytes, more than the file holds</source>
        <translation>indica %1 bytes, mais do que o arquivo tem</translation>
    </message>
    <message>
        <source>could not be read whole</source>
        <translation>não pôde ser lido por inteiro</translation>
    </message>
    <message>
        <source>The memo file %1 of table %2 has a block size of 0; nothing can be written to it.</source>
        <translation>O arquivo memo %1 da tabela %2 tem tamanho de bloco 0; nada pode ser gravado nele.</translation>
    </message>
    <message>
        <source>The memo file %1 of table %2 is damaged: its next free block %3 lies inside its header. Restore it from a backup.</source>
        <translation>O arquivo memo %1 da tabela %2 está danificado: o próximo bloco livre, %3, fica dentro do cabeçalho. Restaure-o de uma cópia de segurança.</translation>
    </message>
    <message>
        <source>The memo file %1 of table %2 is being changed by another user; try again later.</source>
        <translation>O arquivo memo %1 da tabela %2 está sendo alterado por outro usuário; tente de novo mais tarde.</translation>
    </message>
    <message>
        <source>The memo file %1 of table %2 is full; the accounting program must pack the table.</source>
        <translation>O arquivo memo %1 da tabela %2 está cheio; é preciso compactar a tabela (PACK) no programa de contabilidade.</translation>
    </message>
    <message>
        <source>Memo field %1 of table %2 holds an unreadable block number; the table is damaged.</source>
        <translation>O campo memo %1 da tabela %2 contém um número de bloco ilegível; a tabela está danificada.</translation>
    </message>
    <message>
        <source>Memo field %1 of table %2 holds a block number beyond any memo file; the table is damaged.</source>
        <translation>O campo memo %1 da tabela %2 contém um número de bloco além de qualquer arquivo memo; a tabela está danificada.</translation>
    </message>
    <message>
        <source>Unable to write to %1: simulated write failure</source>
        <translation>Não foi possível gravar em %1: falha de gravação simulada</translation>
    </message>
    <message>
        <source>Unable to write %1 to disk: simulated failure</source>
        <translation>Não foi possível gravar %1 no disco: falha simulada</translation>
    </message>
    <message>
        <source>Table %1 has no field number %2</source>
        <translation>A tabela %1 não tem o campo número %2</translation>
    </message>
    <message>
        <source>Field %1 of table %2, record %3: %4</source>
        <translation>Campo %1 da tabela %2, registro %3: %4</translation>
    </message>
    <message>
        <source>Field %1 of table %2: %3</source>
        <translation>Campo %1 da tabela %2: %3</translation>
    </message>
    <message>
        <source>%1; nothing was written</source>
        <translation>%1; nada foi gravado</translation>
    </message>
    <message>
        <source>the table&apos;s memo file is not open</source>
        <translation>o arquivo memo da tabela não está aberto</translation>
    </message>
    <message>
        <source>holds &apos;%1&apos;, which is not a date</source>
        <translation>contém &apos;%1&apos;, que não é uma data</translation>
    </message>
    <message>
        <source>holds an impossible date and time (day number %1)</source>
        <translation>contém uma data e hora impossível (dia número %1)</translation>
    </message>
    <message>
        <source>a field of type &apos;%1&apos; cannot be read as a number</source>
        <translation>um campo do tipo &apos;%1&apos; não pode ser lido como número</translation>
    </message>
    <message>
        <source>%1 is not a whole number</source>
        <translation>%1 não é um número inteiro</translation>
    </message>
    <message>
        <source>holds an impossible date (day number %1)</source>
        <translation>contém uma data impossível (dia número %1)</translation>
    </message>
    <message>
        <source>a field of type &apos;%1&apos; cannot be read as a date</source>
        <translation>um campo do tipo &apos;%1&apos; não pode ser lido como data</translation>
    </message>
    <message>
        <source>the text &apos;%1&apos; is %2 characters long; the field holds %3</source>
        <translation>o texto &apos;%1&apos; tem %2 caracteres; o campo comporta %3</translation>
    </message>
    <message>
        <source>the number %1 does not fit %2 characters with %3 decimals</source>
        <translation>o número %1 não cabe em %2 caracteres com %3 decimais</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a logical value (write T or F)</source>
        <translation>&apos;%1&apos; não é um valor lógico (escreva T ou F)</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a whole number</source>
        <translation>&apos;%1&apos; não é um número inteiro</translation>
    </message>
    <message>
        <source>%1 is too large for an integer field</source>
        <translation>%1 é grande demais para um campo inteiro</translation>
    </message>
    <message>
        <source>the amount %1 is too large for a currency field</source>
        <translation>o valor %1 é grande demais para um campo monetário</translation>
    </message>
    <message>
        <source>fields of type &apos;%1&apos; cannot be written</source>
        <translation>campos do tipo &apos;%1&apos; não podem ser gravados</translation>
    </message>
    <message>
        <source>%1 is too large for a currency field</source>
        <translation>%1 é grande demais para um campo monetário</translation>
    </message>
    <message>
        <source>a field of type &apos;%1&apos; cannot take a number</source>
        <translation>um campo do tipo &apos;%1&apos; não aceita número</translation>
    </message>
    <message>
        <source>the date is not a valid calendar date</source>
        <translation>a data não é uma data válida do calendário</translation>
    </message>
    <message>
        <source>a field of type &apos;%1&apos; cannot take a date</source>
        <translation>um campo do tipo &apos;%1&apos; não aceita data</translation>
    </message>
    <message>
        <source>the field does not accept NULL</source>
        <translation>o campo não aceita NULL</translation>
    </message>
    <message>
        <source>set a field</source>
        <translation>alterar um campo</translation>
    </message>
    <message>
        <source>Close table %1 before changing its data folder</source>
        <translation>Feche a tabela %1 antes de mudar a pasta de dados dela</translation>
    </message>
    <message>
        <source>Table %1 was not found: there is no file %2 in %3. Check the data folder.</source>
        <translation>A tabela %1 não foi encontrada: não há o arquivo %2 em %3. Confira a pasta de dados.</translation>
    </message>
    <message>
        <source>its memo file %1 is missing from %2</source>
        <translation>o arquivo memo %1 não está em %2</translation>
    </message>
    <message>
        <source>the index file %1 is missing from %2 (the table&apos;s header says it has one)</source>
        <translation>o arquivo de índice %1 não está em %2 (o cabeçalho da tabela diz que ela tem um)</translation>
    </message>
    <message>
        <source>the index file %1 is missing from %2</source>
        <translation>o arquivo de índice %1 não está em %2</translation>
    </message>
    <message>
        <source>If the file is damaged, rebuild it (REINDEX in the accounting program, or zelvo-xbase reindex %1) and try again.</source>
        <translation>Se o arquivo estiver danificado, reconstrua-o (REINDEX no programa de contabilidade, ou zelvo-xbase reindex %1) e tente de novo.</translation>
    </message>
    <message>
        <source>Table %1 is not open</source>
        <translation>A tabela %1 não está aberta</translation>
    </message>
    <message>
        <source>The filter of table %1 cannot be used: %2</source>
        <translation>O filtro da tabela %1 não pode ser usado: %2</translation>
    </message>
    <message>
        <source>The table %1 is shorter than its header.</source>
        <translation>A tabela %1 é menor que o próprio cabeçalho.</translation>
    </message>
    <message>
        <source>Table %1 has no record %2</source>
        <translation>A tabela %1 não tem o registro %2</translation>
    </message>
    <message>
        <source>Table %1 has no field number %2 (it has %3)</source>
        <translation>A tabela %1 não tem o campo número %2 (ela tem %3)</translation>
    </message>
    <message>
        <source>Field %1 not found in table %2</source>
        <translation>O campo %1 não existe na tabela %2</translation>
    </message>
    <message>
        <source>Table %1 has no current record (it is at its end)</source>
        <translation>A tabela %1 não tem registro atual (está no fim)</translation>
    </message>
    <message>
        <source>Cannot %1 of table %2: the table is not in edit or insert mode</source>
        <translation>Não é possível %1 da tabela %2: a tabela não está em modo de edição ou inclusão</translation>
    </message>
    <message>
        <source>Table %1 (%2) cannot be written: %3</source>
        <translation>A tabela %1 (%2) não pode ser gravada: %3</translation>
    </message>
    <message>
        <source>it was opened for reading only</source>
        <translation>ela foi aberta só para leitura</translation>
    </message>
    <message>
        <source>Table %1: %2</source>
        <translation>Tabela %1: %2</translation>
    </message>
    <message>
        <source>Table %1 has no current record to edit</source>
        <translation>A tabela %1 não tem registro atual para alterar</translation>
    </message>
    <message>
        <source>Another user is changing record %1 of table %2; try again when they are done.</source>
        <translation>Outro usuário está alterando o registro %1 da tabela %2; tente de novo quando ele terminar.</translation>
    </message>
    <message>
        <source>Record %1 of table %2 is gone</source>
        <translation>O registro %1 da tabela %2 não existe mais</translation>
    </message>
    <message>
        <source>Record %1 of table %2 was deleted by another user</source>
        <translation>O registro %1 da tabela %2 foi apagado por outro usuário</translation>
    </message>
    <message>
        <source>Table %1: flags are set in runs only inside a batch</source>
        <translation>Tabela %1: indicadores só são gravados em sequência dentro de um lote</translation>
    </message>
    <message>
        <source>Table %1: field number %2 is not a one-character field free of NULL and of the index tags, so its changes go one by one</source>
        <translation>Tabela %1: o campo número %2 não é um campo de um caractere livre de NULL e das tags de índice, então as alterações dele vão uma a uma</translation>
    </message>
    <message>
        <source>Table %1 is already being edited; post or cancel first</source>
        <translation>A tabela %1 já está em edição; grave ou cancele primeiro</translation>
    </message>
    <message>
        <source>The header of table %1 (%2) changed since the table was opened; close and reopen it.</source>
        <translation>O cabeçalho da tabela %1 (%2) mudou desde que a tabela foi aberta; feche-a e abra-a de novo.</translation>
    </message>
    <message>
        <source>Table %1 (%2) counts %3 records in its header but holds %4; nothing was added. Have the accounting program repair it.</source>
        <translation>A tabela %1 (%2) conta %3 registros no cabeçalho, mas contém %4; nada foi incluído. Peça ao programa de contabilidade que a conserte.</translation>
    </message>
    <message>
        <source>The header of table %1 is cut short</source>
        <translation>O cabeçalho da tabela %1 está incompleto</translation>
    </message>
    <message>
        <source>Another user is adding records to table %1 (its header is locked); try again when they are done.</source>
        <translation>Outro usuário está incluindo registros na tabela %1 (o cabeçalho está bloqueado); tente de novo quando ele terminar.</translation>
    </message>
    <message>
        <source>Table %1 is full: it cannot hold more than %2 records</source>
        <translation>A tabela %1 está cheia: não comporta mais de %2 registros</translation>
    </message>
    <message>
        <source>Another user holds the new record %1 of table %2; try again when they are done.</source>
        <translation>Outro usuário está com o novo registro %1 da tabela %2; tente de novo quando ele terminar.</translation>
    </message>
    <message>
        <source>Record %1 was added to table %2</source>
        <translation>O registro %1 foi incluído na tabela %2</translation>
    </message>
    <message>
        <source>%1 but an index file could not be brought up to date: %2. Have the accounting program reindex the table.</source>
        <translation>%1, mas um arquivo de índice não pôde ser atualizado: %2. Reindexe a tabela no programa de contabilidade.</translation>
    </message>
    <message>
        <source>A write of this batch to table %1 failed earlier; end the batch and check the table</source>
        <translation>Uma gravação deste lote na tabela %1 falhou antes; encerre o lote e confira a tabela</translation>
    </message>
    <message>
        <source>Record %1 of table %2 was written</source>
        <translation>O registro %1 da tabela %2 foi gravado</translation>
    </message>
    <message>
        <source>Table %1 was opened for reading only; it cannot be locked</source>
        <translation>A tabela %1 foi aberta só para leitura; ela não pode ser bloqueada</translation>
    </message>
    <message>
        <source>Table %1 is appending in a batch, which holds its header lock</source>
        <translation>A tabela %1 está incluindo registros em lote, o que mantém o cabeçalho bloqueado</translation>
    </message>
    <message>
        <source>a write failed part-way, so the index files were left as they were</source>
        <translation>uma gravação falhou no meio, por isso os arquivos de índice ficaram como estavam</translation>
    </message>
    <message>
        <source>The batch of changes to table %1 could not be finished: %2. Check the table and have the accounting program reindex it.</source>
        <translation>O lote de alterações da tabela %1 não pôde ser concluído: %2. Confira a tabela e reindexe-a no programa de contabilidade.</translation>
    </message>
    <message>
        <source>Table %1 cannot be created: %2</source>
        <translation>A tabela %1 não pode ser criada: %2</translation>
    </message>
    <message>
        <source>a file of that name exists</source>
        <translation>já existe um arquivo com esse nome</translation>
    </message>
    <message>
        <source>it has no fields</source>
        <translation>ela não tem campos</translation>
    </message>
    <message>
        <source>field name &apos;%1&apos;</source>
        <translation>nome de campo &apos;%1&apos;</translation>
    </message>
    <message>
        <source>two fields named %1</source>
        <translation>dois campos se chamam %1</translation>
    </message>
    <message>
        <source>field %1 has type &apos;%2&apos;</source>
        <translation>o campo %1 tem o tipo &apos;%2&apos;</translation>
    </message>
    <message>
        <source>field %1 has width %2</source>
        <translation>o campo %1 tem largura %2</translation>
    </message>
    <message>
        <source>FoxPro 2.x fields cannot be NULL</source>
        <translation>campos do FoxPro 2.x não podem ser NULL</translation>
    </message>
    <message>
        <source>only Visual FoxPro I fields count by themselves</source>
        <translation>só campos I do Visual FoxPro se numeram sozinhos</translation>
    </message>
    <message>
        <source>its records would be longer than FoxPro allows</source>
        <translation>os registros ficariam maiores do que o FoxPro permite</translation>
    </message>
    <message>
        <source>a file named %1 exists</source>
        <translation>já existe um arquivo chamado %1</translation>
    </message>
    <message>
        <source>the memo block size is 0</source>
        <translation>o tamanho do bloco memo é 0</translation>
    </message>
    <message>
        <source>.NULL. as a value is not supported (its type is unknown)</source>
        <translation>.NULL. como valor não é aceito (o tipo dele é desconhecido)</translation>
    </message>
    <message>
        <source>Index %1: its keys cannot be checked against the records: %2.</source>
        <translation>Índice %1: as chaves não podem ser conferidas com os registros: %2.</translation>
    </message>
</context>
<context>
    <name>zelvo-xbase</name>
    <message>
        <source>name one table</source>
        <translation>indique uma tabela</translation>
    </message>
    <message>
        <source>--csv FILE is required</source>
        <translation>--csv ARQUIVO é obrigatório</translation>
    </message>
    <message>
        <source>Unable to open the CSV file %1</source>
        <translation>Não foi possível abrir o arquivo CSV %1</translation>
    </message>
    <message>
        <source>The CSV file %1 has no header line</source>
        <translation>O arquivo CSV %1 não tem linha de cabeçalho</translation>
    </message>
    <message>
        <source>The CSV column &apos;%1&apos; is not a field of table %2</source>
        <translation>A coluna &apos;%1&apos; do CSV não é um campo da tabela %2</translation>
    </message>
    <message>
        <source>The CSV names field %1 twice</source>
        <translation>O CSV cita o campo %1 duas vezes</translation>
    </message>
    <message>
        <source>%1, record %2</source>
        <translation>%1, registro %2</translation>
    </message>
    <message>
        <source>%1: %2 values for %3 columns; nothing was appended</source>
        <translation>%1: %2 valores para %3 colunas; nada foi incluído</translation>
    </message>
    <message>
        <source>%1, field %2: the text holds a character Windows-1252 cannot store; nothing was appended</source>
        <translation>%1, campo %2: o texto tem um caractere que o Windows-1252 não guarda; nada foi incluído</translation>
    </message>
    <message>
        <source>%1: %2; nothing was appended</source>
        <translation>%1: %2; nada foi incluído</translation>
    </message>
    <message>
        <source>%1, record %2: %3 No record was appended.</source>
        <translation>%1, registro %2: %3 Nenhum registro foi acrescentado.</translation>
    </message>
    <message>
        <source>appended %1 records to %2</source>
        <translation>%1 registros incluídos em %2</translation>
    </message>
    <message>
        <source>appends the CSV&apos;s rows (UTF-8, header names fields, dates dd/MM/yyyy, numbers with a point), keeping the indexes current</source>
        <translation>inclui as linhas do CSV (UTF-8, o cabeçalho nomeia os campos, datas dd/MM/aaaa, números com ponto), mantendo os índices atualizados</translation>
    </message>
    <message>
        <source>name a table</source>
        <translation>indique uma tabela</translation>
    </message>
    <message>
        <source>Table %1 counts %2 records in its header but holds %3</source>
        <translation>A tabela %1 conta %2 registros no cabeçalho, mas contém %3</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>ok</translation>
    </message>
    <message>
        <source>verifies the table and every tag of its indexes against the records</source>
        <translation>verifica a tabela e cada tag dos seus índices contra os registros</translation>
    </message>
    <message>
        <source>--fields names no field</source>
        <translation>--fields não indica nenhum campo</translation>
    </message>
    <message>
        <source>prints the live records as CSV (UTF-8, dates dd/MM/yyyy)</source>
        <translation>mostra os registros não apagados em CSV (UTF-8, datas dd/MM/aaaa)</translation>
    </message>
    <message>
        <source>name the table, the index file, the tag and its expression</source>
        <translation>indique a tabela, o arquivo de índice, a tag e a expressão dela</translation>
    </message>
    <message>
        <source>The index file %1 was not written</source>
        <translation>O arquivo de índice %1 não foi gravado</translation>
    </message>
    <message>
        <source>tag %1 of %2: %3 keys</source>
        <translation>tag %1 de %2: %3 chaves</translation>
    </message>
    <message>
        <source>creates or replaces one tag from the records (and the index file if needed)</source>
        <translation>cria ou substitui uma tag a partir dos registros (e o arquivo de índice, se preciso)</translation>
    </message>
    <message>
        <source>usage: zelvo-xbase VERB ARGUMENTS</source>
        <translation>uso: zelvo-xbase VERBO ARGUMENTOS</translation>
    </message>
    <message>
        <source>TABLE is a .dbf path whose file name is matched without regard to case; index files are
looked up in the table&apos;s folder.</source>
        <translation>TABLE é o caminho de um .dbf cujo nome é procurado sem distinguir maiúsculas e minúsculas; os arquivos de índice
são procurados na pasta da tabela.</translation>
    </message>
    <message>
        <source>zelvo-xbase: unknown verb &apos;%1&apos;</source>
        <translation>zelvo-xbase: verbo desconhecido &apos;%1&apos;</translation>
    </message>
    <message>
        <source>usage:</source>
        <translation>uso:</translation>
    </message>
    <message>
        <source>rebuilt %1 tags of %2</source>
        <translation>%1 tags de %2 reconstruídas</translation>
    </message>
    <message>
        <source>rebuilds every tag of the named index files (the structural one when none is named) from the records</source>
        <translation>reconstrói cada tag dos arquivos de índice indicados (o estrutural, quando nenhum é indicado) a partir dos registros</translation>
    </message>
    <message>
        <source>name a data folder and one SQL text</source>
        <translation>indique uma pasta de dados e um texto SQL</translation>
    </message>
    <message>
        <source>--index takes TABLE=FILE[,FILE...], not &apos;%1&apos;</source>
        <translation>--index recebe TABELA=ARQUIVO[,ARQUIVO...], não &apos;%1&apos;</translation>
    </message>
    <message>
        <source>runs a select over the folder&apos;s tables (names of tables and columns in any case,
      dates written dd/mm/yyyy) and prints the result as CSV (UTF-8)</source>
        <translation>executa um select sobre as tabelas da pasta (nomes de tabelas e colunas em maiúsculas ou minúsculas,
      datas escritas dd/mm/aaaa) e mostra o resultado em CSV (UTF-8)</translation>
    </message>
    <message>
        <source>&apos;%1&apos; does not name a table file</source>
        <translation>&apos;%1&apos; não indica um arquivo de tabela</translation>
    </message>
    <message>
        <source>The index file %1 is not in the table&apos;s folder %2; keep a table and its indexes together</source>
        <translation>O arquivo de índice %1 não está na pasta da tabela, %2; mantenha a tabela e os índices dela juntos</translation>
    </message>
    <message>
        <source>--%1 needs a value</source>
        <translation>--%1 precisa de um valor</translation>
    </message>
    <message>
        <source>unknown option %1</source>
        <translation>opção desconhecida %1</translation>
    </message>
    <message>
        <source>--%1 is given twice</source>
        <translation>--%1 foi dada duas vezes</translation>
    </message>
    <message>
        <source>The CSV has a quote opened on line %1 that is never closed</source>
        <translation>O CSV tem uma aspa aberta na linha %1 que nunca é fechada</translation>
    </message>
    <message>
        <source>shows the header, the fields, the index files and their tags</source>
        <translation>mostra o cabeçalho, os campos, os arquivos de índice e as tags deles</translation>
    </message>
    <message>
        <source>table</source>
        <translation>tabela</translation>
    </message>
    <message>
        <source>version</source>
        <translation>versão</translation>
    </message>
    <message>
        <source>updated</source>
        <translation>atualizada</translation>
    </message>
    <message>
        <source>records</source>
        <translation>registros</translation>
    </message>
    <message>
        <source>%1 (header says %2)</source>
        <translation>%1 (o cabeçalho diz %2)</translation>
    </message>
    <message>
        <source>header</source>
        <translation>cabeçalho</translation>
    </message>
    <message>
        <source>%1 bytes; records of %2 bytes</source>
        <translation>%1 bytes; registros de %2 bytes</translation>
    </message>
    <message>
        <source>flags</source>
        <translation>indicadores</translation>
    </message>
    <message>
        <source>structural index</source>
        <translation>índice estrutural</translation>
    </message>
    <message>
        <source>memo file</source>
        <translation>arquivo de memorandos</translation>
    </message>
    <message>
        <source>database container</source>
        <translation>contêiner de banco de dados</translation>
    </message>
    <message>
        <source>code page</source>
        <translation>página de código</translation>
    </message>
    <message>
        <source>lock scheme</source>
        <translation>bloqueio</translation>
    </message>
    <message>
        <source>high</source>
        <translation>alto</translation>
    </message>
    <message>
        <source>low</source>
        <translation>baixo</translation>
    </message>
    <message>
        <source>read only</source>
        <translation>só leitura</translation>
    </message>
    <message>
        <source>fields</source>
        <translation>campos</translation>
    </message>
    <message>
        <source>null</source>
        <translation>nulo</translation>
    </message>
    <message>
        <source>binary</source>
        <translation>binário</translation>
    </message>
    <message>
        <source>autoincrement next %1 step %2</source>
        <translation>autoincremento: próximo %1, passo %2</translation>
    </message>
    <message>
        <source>index</source>
        <translation>índice</translation>
    </message>
    <message>
        <source>(structural)</source>
        <translation>(estrutural)</translation>
    </message>
    <message>
        <source>cannot be opened: %1</source>
        <translation>não pode ser aberto: %1</translation>
    </message>
    <message>
        <source>tag %1</source>
        <translation>tag %1</translation>
    </message>
    <message>
        <source>key %1</source>
        <translation>chave %1</translation>
    </message>
    <message>
        <source>for %1</source>
        <translation>filtro %1</translation>
    </message>
    <message>
        <source>ascending</source>
        <translation>crescente</translation>
    </message>
    <message>
        <source>descending</source>
        <translation>decrescente</translation>
    </message>
    <message>
        <source>unique</source>
        <translation>única</translation>
    </message>
    <message>
        <source>candidate</source>
        <translation>candidata</translation>
    </message>
    <message>
        <source>nullable keys</source>
        <translation>chaves nulas</translation>
    </message>
    <message>
        <source>collation %1</source>
        <translation>ordenação %1</translation>
    </message>
    <message>
        <source>key length %1</source>
        <translation>tamanho da chave %1</translation>
    </message>
    <message>
        <source>cannot be kept current: %1</source>
        <translation>não pode ser mantida em dia: %1</translation>
    </message>
    <message>
        <source>FoxPro 2.x / dBASE III, no memo</source>
        <translation>FoxPro 2.x / dBASE III, sem memorandos</translation>
    </message>
    <message>
        <source>dBASE III with .DBT memo</source>
        <translation>dBASE III com memorandos .DBT</translation>
    </message>
    <message>
        <source>FoxPro 2.x with .FPT memo</source>
        <translation>FoxPro 2.x com memorandos .FPT</translation>
    </message>
    <message>
        <source>Visual FoxPro</source>
        <translation>Visual FoxPro</translation>
    </message>
    <message>
        <source>Visual FoxPro with autoincrement</source>
        <translation>Visual FoxPro com autoincremento</translation>
    </message>
    <message>
        <source>Visual FoxPro 9 with varying fields</source>
        <translation>Visual FoxPro 9 com campos variáveis</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>desconhecida</translation>
    </message>
</context>
</TS>
