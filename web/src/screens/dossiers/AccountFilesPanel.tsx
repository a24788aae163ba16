// The documents of one account dossier, read through the account files
// client: list them, open one (its text, or the PDF preview), one action at
// a time with a way to cancel it. Leaving the panel cancels a running action
// and its outcome is ignored.
//
// Props:
// - `files`: the session's account files client (`list`, `fetch`, `cancel`).
// - `dossierId`: the account dossier's id. The panel belongs to it: another
//   dossier is another panel.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { AccountDocumentRecord } from '../../account/account-document';
import type { AccountFilesClient } from '../../account/account-files-client';
import { ActionButton } from '../../ui/ActionButton';
import { revealTop } from '../../ui/reveal';
import { PdfPreview } from '../documents/PdfPreview';
import { FILES_TEXTS, filesLoaded } from './view-texts';

export type AccountFilesPanelClient = Pick<AccountFilesClient, 'list' | 'fetch' | 'cancel'>;

export interface AccountFilesPanelProps {
  files: AccountFilesPanelClient;
  dossierId: string;
}

interface OpenedFile {
  readonly name: string;
  /** The text of a plain-text file, else null. */
  readonly text: string | null;
  readonly blob: Blob;
}

export function AccountFilesPanel(props: AccountFilesPanelProps) {
  return <FilesPanel key={props.dossierId} {...props} />;
}

function FilesPanel({ files, dossierId }: AccountFilesPanelProps) {
  const [records, setRecords] = useState<readonly AccountDocumentRecord[] | null>(null);
  const [running, setRunning] = useState(false);
  const [notice, setNotice] = useState('');
  const [failed, setFailed] = useState(false);
  const [opened, setOpened] = useState<OpenedFile | null>(null);
  // The running action; null once it ended or the panel left it behind.
  const active = useRef<object | null>(null);
  // The panel shows as its fold opens; the pieces listed, and a piece just
  // opened (with the focus on its name), come into view as they come.
  const panel = useRef<HTMLElement>(null);
  const openedName = useRef<HTMLHeadingElement>(null);
  useLayoutEffect(() => {
    if (panel.current !== null) revealTop(panel.current);
  }, []);
  useLayoutEffect(() => {
    const listed = panel.current?.querySelector<HTMLElement>('.zv-files__listed');
    if (records !== null && listed) revealTop(listed);
  }, [records]);
  useLayoutEffect(() => {
    const name = openedName.current;
    if (opened === null || name === null) return;
    name.focus({ preventScroll: true });
    const article = name.closest('article');
    if (article !== null) revealTop(article);
  }, [opened]);
  // The piece closed: the focus goes back to its "Ouvrir".
  const closedName = useRef<string | null>(null);
  useLayoutEffect(() => {
    const name = closedName.current;
    closedName.current = null;
    if (name === null || opened !== null) return;
    const row = [...(panel.current?.querySelectorAll('.zv-row') ?? [])].find((r) => r.querySelector('.zv-row__name')?.textContent === name);
    row?.querySelector<HTMLElement>('button')?.focus({ preventScroll: true });
  }, [opened]);

  useEffect(
    () => () => {
      if (active.current !== null) {
        active.current = null;
        files.cancel();
      }
    },
    [files],
  );

  async function run(work: (isCurrent: () => boolean) => Promise<void>): Promise<void> {
    if (active.current !== null) return;
    const token = {};
    active.current = token;
    const isCurrent = () => active.current === token;
    setRunning(true);
    setFailed(false);
    setNotice('');
    try {
      await work(isCurrent);
    } catch {
      if (isCurrent()) setFailed(true);
    } finally {
      if (isCurrent()) {
        active.current = null;
        setRunning(false);
      }
    }
  }

  const read = () =>
    run(async (isCurrent) => {
      setOpened(null);
      const listed = await files.list(dossierId);
      if (!isCurrent()) return;
      setRecords(listed);
      setNotice(filesLoaded(listed.length));
    });

  const open = (record: AccountDocumentRecord) =>
    run(async (isCurrent) => {
      const file = await files.fetch(dossierId, record);
      const text = record.mime === 'text/plain' ? await file.text() : null;
      if (!isCurrent()) return;
      setOpened({ name: record.name, text, blob: file });
    });

  return (
    <section ref={panel} className="zv-files" aria-label={FILES_TEXTS.panel}>
      <p className="help">{FILES_TEXTS.help}</p>
      <div className="zv-actions">
        <ActionButton className="button" waiting={running} onClick={() => void read()}>
          {FILES_TEXTS.read}
        </ActionButton>
        {/* Its room is kept while nothing runs: what lies under it stays in place as it comes. */}
        {running ? (
          <button type="button" className="button button--quiet" onClick={() => files.cancel()}>
            {FILES_TEXTS.cancel}
          </button>
        ) : (
          <span className="button button--quiet zv-room" aria-hidden="true">
            {FILES_TEXTS.cancel}
          </span>
        )}
      </div>
      {/* One kept room for the notice or the failure (an action clears
          both): the files' "Ouvrir" buttons under it stay in place. */}
      <div className="zv-alert-room message-room">
        <p className="zv-status" role="status">
          {notice}
        </p>
        {failed ? (
          <p className="alert zv-alert" role="alert">
            {FILES_TEXTS.failed}
          </p>
        ) : null}
      </div>
      {records !== null ? (
        records.length === 0 ? (
          <p className="help zv-files__listed">{FILES_TEXTS.empty}</p>
        ) : (
          <ul className="zv-rows zv-files__listed">
            {records.map((record) => (
              <li key={record.id} className="zv-row">
                <span className="zv-row__name">{record.name}</span>
                <ActionButton className="button button--quiet" waiting={running} onClick={() => void open(record)}>
                  {FILES_TEXTS.open}
                </ActionButton>
              </li>
            ))}
          </ul>
        )
      ) : null}
      {opened !== null ? (
        <article className="zv-opened" aria-label={opened.name}>
          <header className="zv-opened__head">
            <h4 ref={openedName} className="zv-opened__name" tabIndex={-1}>
              {opened.name}
            </h4>
            <button
              type="button"
              className="button button--quiet"
              disabled={running}
              onClick={() => {
                closedName.current = opened.name;
                setOpened(null);
              }}
            >
              {FILES_TEXTS.close}
            </button>
          </header>
          {opened.text !== null ? <div className="zv-text">{opened.text}</div> : <PdfPreview blob={opened.blob} />}
        </article>
      ) : null}
    </section>
  );
}
