// The protection state's message, with, for an unreadable stored copy, the
// export of that copy exactly as it is stored.
import { PROTECTION_MESSAGES, type ProtectionState } from '../protection/protection-state';
import { MESSAGES } from './screen-texts';

export interface ProtectionAlertProps {
  protection: ProtectionState | null;
  rawCopy: string | null;
  onExportRaw: () => void;
}

export function ProtectionAlert({ protection, rawCopy, onExportRaw }: ProtectionAlertProps) {
  if (protection === null) return null;
  return (
    <div className="alert" role="alert">
      <p>{PROTECTION_MESSAGES[protection]}</p>
      {protection === 'corrupt' && rawCopy !== null && (
        <button type="button" className="button" onClick={onExportRaw}>
          {MESSAGES.rawExport}
        </button>
      )}
    </div>
  );
}
